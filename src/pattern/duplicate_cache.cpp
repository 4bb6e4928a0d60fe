// The duplicate cache of DOPPELT: reading, the test of one MID and the
// atomic write-back.
#include "pattern/duplicate_cache.h"

#include <string>
#include <string_view>

#include "run/filter_context.h"
#include "run/messages.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace {

constexpr size_t kLineEnd = 2;  // CR LF behind every MID in the file

void DropOldest(DuplicateCache& cache) {
  while (cache.bytes > cache.capacity && !cache.ids.empty()) {
    const std::string& oldest = cache.ids.front();
    cache.bytes -= oldest.size() + kLineEnd;
    cache.known.erase(oldest);
    cache.ids.pop_front();
    cache.changed = true;
  }
}

void Add(DuplicateCache& cache, std::string_view mid) {
  cache.ids.emplace_back(mid);
  cache.known.emplace(mid);
  cache.bytes += mid.size() + kLineEnd;
  cache.changed = true;
  DropOldest(cache);
}

// A MID as the file may hold it: not empty, no blank, no control
// character, not overlong.
bool IsStorable(std::string_view line) {
  if (line.empty() || line.size() > kMaxCachedIdLength) return false;
  for (char c : line) {
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return false;
  }
  return true;
}

// Reads the lines of `file` into the cache; false at the first sign of
// damage.
bool ReadIds(File& file, DuplicateCache& cache) {
  std::string line;
  for (int c = file.GetChar(); c >= 0; c = file.GetChar()) {
    if (c != '\n') {
      if (line.size() > kMaxCachedIdLength + 1) return false;
      line.push_back(static_cast<char>(c));
      continue;
    }
    if (line.empty() || line.back() != '\r') return false;
    line.pop_back();
    if (!IsStorable(line)) return false;
    // A MID the file holds twice is kept once, at its older place.
    if (!cache.known.count(line)) Add(cache, line);
    line.clear();
  }
  return !file.Error() && line.empty();
}

}  // namespace

bool ParseDuplicateValue(std::string_view value, std::string* file, uint32_t* capacity) {
  *capacity = kDefaultDuplicateCapacity;
  size_t comma = value.rfind(',');
  std::string_view name = value.substr(0, comma);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  if (name.empty()) return false;
  *file = std::string(name);
  if (comma == std::string_view::npos) return true;

  std::string_view size = value.substr(comma + 1);
  while (!size.empty() && (size.front() == ' ' || size.front() == '\t')) size.remove_prefix(1);
  while (!size.empty() && (size.back() == ' ' || size.back() == '\t')) size.remove_suffix(1);
  uint64_t factor = 1;
  if (!size.empty() && (size.back() == 'k' || size.back() == 'K')) {
    factor = 1024;
    size.remove_suffix(1);
  }
  if (size.empty() || size.size() > 9) return false;
  uint64_t number = 0;
  for (char c : size) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  number *= factor;
  if (number < kMinDuplicateCapacity || number > kMaxDuplicateCapacity) return false;
  *capacity = static_cast<uint32_t>(number);
  return true;
}

std::string DuplicateCacheKey(const std::string& path) { return FullPath(path).value_or(path); }

std::shared_ptr<DuplicateCache> LoadDuplicateCache(const Reporter& report, const std::string& path,
                                                   uint32_t capacity) {
  auto cache = std::make_shared<DuplicateCache>();
  cache->path = path;
  cache->key = DuplicateCacheKey(path);
  cache->capacity = capacity;
  if (!FileExists(path)) return cache;
  File file;
  if (!file.Open(path, File::Mode::kRead)) {
    report.Warning(kMsgCannotOpen, path.c_str());
    return cache;
  }
  if (!ReadIds(file, *cache)) {
    report.Warning(kMsgDuplicateFileDamaged, path.c_str());
    cache->ids.clear();
    cache->known.clear();
    cache->bytes = 0;
  }
  // The file is written again only when the run adds or drops something.
  cache->changed = false;
  return cache;
}

void RaiseDuplicateCapacity(DuplicateCache& cache, uint32_t capacity) {
  if (capacity > cache.capacity) cache.capacity = capacity;
}

bool ExamineMessageId(DuplicateCache& cache, std::string_view mid, int64_t message) {
  if (cache.examined_message == message) return cache.duplicate;
  cache.examined_message = message;
  cache.duplicate = false;
  if (mid.size() > kMaxCachedIdLength) mid = mid.substr(0, kMaxCachedIdLength);
  if (!IsStorable(mid)) return false;
  cache.duplicate = cache.known.count(std::string(mid)) != 0;
  if (!cache.duplicate) Add(cache, mid);
  return cache.duplicate;
}

void SaveDuplicateCache(FilterContext& context, DuplicateCache& cache) {
  if (cache.saved || !cache.changed) return;
  cache.saved = true;
  // Staged like every file a run leaves for later runs: the new list takes
  // the old one's place only when the run commits, so a run that stops
  // leaves the list as it was.
  File file;
  bool written = context.staging.Open(file, cache.path, Staging::Kind::kReplace);
  for (auto it = cache.ids.begin(); written && it != cache.ids.end(); ++it) {
    written = file.Write(*it) && file.Write("\r\n");
  }
  written = file.Close() && written;
  if (written) return;
  context.staging.Forget(cache.path);
  ReportWarning(context, kMsgDuplicateFileUnwritable, cache.path.c_str());
}
