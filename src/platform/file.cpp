// Buffered binary file streams over POSIX descriptors.
#include "platform/file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <utility>
#include <vector>

#include "platform/dry_run.h"
#include "platform/fs.h"
#include "util/cp437.h"

namespace {

// Buffers reads and writes over a descriptor and decodes text on top of that. A File uses one
// buffer for both directions: mode_writing_ tells which is in force, and file_pos_ is where the
// descriptor stands, so the logical position follows by adding pending bytes or subtracting unread
// ones. Open takes a path through the list of protected files and the dry run before the system
// opens it. TextFile scans a file to choose between UTF-8 and code page 437, goes back to the
// start of the text, and then hands out characters, lines or spans in code page 437.
ssize_t RetryRead(int fd, void* data, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, data, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// One write may take fewer bytes than asked, so the loop goes on from where it stopped. On
// failure, part of the data may already be in the file.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Copies from the current position of one descriptor to that of the other until the source ends.
// Both stay open, and after a failure the target may hold part of the data.
bool CopyDescriptorBytes(int from, int to) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = RetryRead(from, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0 || !WriteAll(to, buffer, static_cast<size_t>(got))) return false;
  }
}

namespace {

struct ProtectedFile {
  std::optional<FileIdentity> identity;
  std::string canonical;
};

std::vector<ProtectedFile>& ProtectedFiles() {
  static std::vector<ProtectedFile> files;
  return files;
}

// The file a protected entry stands for now. A work file removed during
// the run frees its inode for the next new file, so an identity taken
// when the entry was made would refuse an unrelated export or send file:
// the entry's name decides, and the identity taken then only serves where
// the name could not be made canonical.
std::optional<FileIdentity> CurrentIdentity(const ProtectedFile& file) {
  if (file.canonical.empty()) return file.identity;
  return GetFileIdentity(file.canonical);
}

}  // namespace

void ProtectFile(std::string_view path) {
  ProtectedFile entry;
  entry.identity = GetFileIdentity(path);
  if (auto canonical = CanonicalPath(path)) entry.canonical = *canonical;
  // One of the two is enough to recognise the file later; an entry with neither could match
  // nothing.
  if (entry.identity || !entry.canonical.empty()) ProtectedFiles().push_back(std::move(entry));
}

bool IsProtectedFile(std::string_view path) {
  if (ProtectedFiles().empty()) return false;
  std::optional<FileIdentity> identity = GetFileIdentity(path);
  std::optional<std::string> canonical = CanonicalPath(path);
  for (const ProtectedFile& file : ProtectedFiles()) {
    std::optional<FileIdentity> protected_identity = CurrentIdentity(file);
    // The identity catches another name for the same file, such as a hard link. The comparison of
    // names below still works when no identity can be had.
    if (identity && protected_identity && identity->SameFile(*protected_identity)) return true;
    if (canonical && !file.canonical.empty() && *canonical == file.canonical) return true;
  }
  return false;
}

File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The result of this close is dropped, as it is in the destructor. A caller who must know
    // whether the last bytes were written calls Close first.
    Close();
    // The other object is left without a descriptor, so its destructor cannot close the one now
    // held here.
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    buffer_ = std::move(other.buffer_);
    buffer_size_ = other.buffer_size_;
    read_pos_ = std::exchange(other.read_pos_, 0);
    read_end_ = std::exchange(other.read_end_, 0);
    write_len_ = std::exchange(other.write_len_, 0);
    mode_writing_ = std::exchange(other.mode_writing_, false);
    file_pos_ = std::exchange(other.file_pos_, 0);
    error_ = std::exchange(other.error_, false);
    at_end_ = std::exchange(other.at_end_, false);
    append_ = std::exchange(other.append_, false);
    direct_copy_failed_ = std::exchange(other.direct_copy_failed_, false);
    write_behind_ = std::exchange(other.write_behind_, false);
    writeback_from_ = std::exchange(other.writeback_from_, 0);
  }
  return *this;
}

File::~File() { Close(); }

// A file that was open is closed first, even if the new open then fails. The members are set after
// the last check, so a failed Open leaves the object closed.
bool File::Open(std::string_view path, Mode mode, bool temporary) {
  Close();
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::kRead: flags |= O_RDONLY; break;
    case Mode::kWrite: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case Mode::kReadWrite: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case Mode::kAppend: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    case Mode::kUpdate: flags |= O_RDWR; break;
  }
  // When the last component of a work file's path is a symbolic link, the open fails instead of
  // following it.
  if (temporary) flags |= O_NOFOLLOW;
  // Checked before the open: an O_TRUNC would already have done the harm.
  if (!temporary && IsProtectedFile(path)) return false;
  std::string name(path);
  auto host = ResolvePath(path);
  if (!host || host->empty()) return false;
  if (DryRunActive()) {
    // Append and update build on the present content, so their shadow starts as a copy. The other
    // two writing modes truncate, and a copy would be wasted.
    DryAccess access = mode == Mode::kRead     ? DryAccess::kRead
                       : mode == Mode::kAppend || mode == Mode::kUpdate ? DryAccess::kModify
                                                                        : DryAccess::kWrite;
    host = DryRunPath(*host, access);
    if (!host) return false;
  }
  if (temporary && (flags & O_CREAT) != 0) {
    // A work file is always a new file of the running user: one left
    // behind is removed first (never written through, whoever may still
    // hold it open), and one of another user is left alone.
    struct stat found;
    // lstat looks at the name itself: a symbolic link is not a regular file and is refused below,
    // whatever it points to.
    if (::lstat(host->c_str(), &found) == 0) {
      if (found.st_uid != ::geteuid() || !S_ISREG(found.st_mode)) return false;
      if (::unlink(host->c_str()) != 0) return false;
    }
    // With O_EXCL the open fails if the name has come back since the unlink. A new file is empty,
    // so truncating has no purpose.
    flags = (flags & ~O_TRUNC) | O_EXCL;
  }
  int fd;
  do {
    fd = ::open(host->c_str(), flags, temporary ? kTemporaryFileMode : kUserFileMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat info;
  // The system allows a directory to be opened for reading, so it has to be turned away here.
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return false;
  }
  // A name changed between the check and the open still reaches no file
  // of the run.
  if (!temporary) {
    for (const ProtectedFile& file : ProtectedFiles()) {
      std::optional<FileIdentity> protected_identity = CurrentIdentity(file);
      if (protected_identity && protected_identity->device == static_cast<uint64_t>(info.st_dev) &&
          protected_identity->inode == static_cast<uint64_t>(info.st_ino)) {
        ::close(fd);
        return false;
      }
    }
  }
  fd_ = fd;
  path_ = std::move(name);
  // A changed default size takes effect here, at the next Open. The old buffer is released and
  // EnsureBuffer makes one of the new size when it is first needed; otherwise the buffer is
  // reused.
  if (buffer_size_ != default_buffer_size_) {
    buffer_.reset();
    buffer_size_ = default_buffer_size_;
  }
  append_ = mode == Mode::kAppend;
  // Appended bytes go to the end of the file, so Tell has to count from its present size.
  file_pos_ = append_ ? static_cast<int64_t>(info.st_size) : 0;
  read_pos_ = read_end_ = write_len_ = 0;
  mode_writing_ = false;
  error_ = at_end_ = false;
  direct_copy_failed_ = false;
  write_behind_ = false;
  writeback_from_ = 0;
  return true;
}

std::optional<FileIdentity> File::Identity() const {
  if (fd_ < 0) return std::nullopt;
  return DescriptorIdentity(fd_);
}

// A read or write error from earlier also makes the result false, even if nothing is pending now.
// Closing a file that is not open succeeds.
bool File::Close() {
  if (fd_ < 0) return true;
  bool ok = Flush() && !error_;
  // On Linux the descriptor is released even when close reports EINTR, so the call is not
  // repeated: the number might already belong to another file.
  if (::close(fd_) != 0 && errno != EINTR) ok = false;
  fd_ = -1;
  read_pos_ = read_end_ = write_len_ = 0;
  mode_writing_ = false;
  return ok;
}

bool File::EnsureBuffer() {
  if (!buffer_) buffer_ = std::make_unique<char[]>(buffer_size_);
  return true;
}

void File::DropReadBuffer() {
  if (read_pos_ < read_end_) {
    // Unread bytes were read ahead: move the descriptor back to the logical
    // position.
    int64_t logical = file_pos_ - static_cast<int64_t>(read_end_ - read_pos_);
    if (::lseek(fd_, logical, SEEK_SET) < 0) error_ = true;
    file_pos_ = logical;
  }
  read_pos_ = read_end_ = 0;
}

// Overwrites the buffer, so the caller must have used up what was in it. The byte comes back as 0
// to 255, which keeps 0xFF apart from the -1 for end or error.
int File::RefillAndGet() {
  if (fd_ < 0) return -1;
  if (mode_writing_ && !Flush()) return -1;
  mode_writing_ = false;
  EnsureBuffer();
  ssize_t n = RetryRead(fd_, buffer_.get(), buffer_size_);
  if (n < 0) {
    error_ = true;
    return -1;
  }
  if (n == 0) {
    at_end_ = true;
    read_pos_ = read_end_ = 0;
    return -1;
  }
  file_pos_ += n;
  read_pos_ = 0;
  read_end_ = static_cast<size_t>(n);
  return static_cast<unsigned char>(buffer_[read_pos_++]);
}

// Returns fewer bytes than asked at the end of the file and on an error; error_ and at_end_ tell
// the two apart.
size_t File::Read(void* data, size_t size) {
  if (fd_ < 0) return 0;
  char* out = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    if (read_pos_ < read_end_) {
      size_t take = std::min(size - done, read_end_ - read_pos_);
      std::memcpy(out + done, buffer_.get() + read_pos_, take);
      read_pos_ += take;
      done += take;
      continue;
    }
    // The buffer is empty at this point, so a remainder at least as large as the buffer can go
    // straight into the caller's memory without a second copy.
    if (size - done >= buffer_size_) {
      if (mode_writing_ && !Flush()) break;
      mode_writing_ = false;
      ssize_t n = RetryRead(fd_, out + done, size - done);
      if (n < 0) {
        error_ = true;
        break;
      }
      if (n == 0) {
        at_end_ = true;
        break;
      }
      file_pos_ += n;
      done += static_cast<size_t>(n);
      continue;
    }
    int c = RefillAndGet();
    if (c < 0) break;
    out[done++] = static_cast<char>(c);
  }
  return done;
}

// Moves the unread bytes to the front and reads until at least the wanted number is there. The
// number must not exceed the buffer size: a full buffer leaves a read of 0 bytes, whose result
// would be taken for the end of the file. Views handed out earlier become invalid.
void File::FillTo(size_t wanted) {
  if (mode_writing_) {
    if (!Flush()) return;
    mode_writing_ = false;
  }
  EnsureBuffer();
  size_t buffered = read_end_ - read_pos_;
  if (read_pos_ > 0) std::memmove(buffer_.get(), buffer_.get() + read_pos_, buffered);
  read_pos_ = 0;
  read_end_ = buffered;
  while (read_end_ < wanted) {
    ssize_t n = RetryRead(fd_, buffer_.get() + read_end_, buffer_size_ - read_end_);
    if (n < 0) {
      error_ = true;
      return;
    }
    if (n == 0) {
      at_end_ = true;
      return;
    }
    file_pos_ += n;
    read_end_ += static_cast<size_t>(n);
  }
}

void File::SetBufferSize(size_t size) { default_buffer_size_ = std::max(size, kMinBufferSize); }

// The view points into the buffer and holds until the next operation that refills or reuses it. It
// is shorter than asked when the file ends first or a read fails.
std::string_view File::Peek(size_t size) {
  if (fd_ < 0) return {};
  if (mode_writing_ || read_end_ - read_pos_ < size) FillTo(size);
  if (!buffer_) return {};
  return std::string_view(buffer_.get() + read_pos_, std::min(size, read_end_ - read_pos_));
}

std::string_view File::ReadSpan(size_t max, char stop, bool stop_after_max) {
  if (fd_ < 0) return {};
  // One more byte is looked at when a stop character directly after max bytes is to be taken too.
  size_t window = max + (stop_after_max ? 1 : 0);
  if (mode_writing_ || read_end_ - read_pos_ < window) {
    // If the stop character is already buffered, the answer is known. Reading on would gain
    // nothing and could wait for more data on a pipe.
    bool stop_buffered = !mode_writing_ && read_end_ > read_pos_ &&
                         std::memchr(buffer_.get() + read_pos_, stop, read_end_ - read_pos_) != nullptr;
    if (!stop_buffered) FillTo(window);
  }
  const char* start = buffer_.get() + read_pos_;
  size_t available = std::min(window, read_end_ - read_pos_);
  const void* hit = std::memchr(start, stop, available);
  // Take "hello\nworld" with max 5 and a line feed as stop. With stop_after_max the window is 6,
  // the hit is at index 5 and 6 bytes are taken; without it the window is 5, there is no hit and
  // the line feed stays unread.
  size_t take = hit ? static_cast<size_t>(static_cast<const char*>(hit) - start) + 1
                    : std::min(max, available);
  read_pos_ += take;
  return std::string_view(start, take);
}

bool File::StartWriting() {
  if (fd_ < 0) return false;
  if (!mode_writing_) {
    // The descriptor stands behind the bytes read ahead. It must go back first, or the new data
    // would land after them instead of at the logical position.
    DropReadBuffer();
    EnsureBuffer();
    mode_writing_ = true;
    write_len_ = 0;
  }
  return true;
}

bool File::Write(const void* data, size_t size) {
  if (!StartWriting()) return false;
  const char* in = static_cast<const char*>(data);
  if (write_len_ + size <= buffer_size_) {
    std::memcpy(buffer_.get() + write_len_, in, size);
    write_len_ += size;
    return true;
  }
  // Fill the buffer before writing it out, so that the file is written in
  // whole buffers.
  size_t room = buffer_size_ - write_len_;
  // With a buffer of 65536 bytes holding 65000, a write of 1000 puts 536 in, writes the full
  // buffer out and keeps the remaining 464.
  std::memcpy(buffer_.get() + write_len_, in, room);
  write_len_ = buffer_size_;
  in += room;
  size -= room;
  if (!Flush()) return false;
  mode_writing_ = true;
  // The buffer has just been written out, so a large remainder can go directly to the file without
  // overtaking earlier bytes.
  if (size >= buffer_size_) {
    if (!WriteAll(fd_, in, size)) {
      error_ = true;
      return false;
    }
    file_pos_ += static_cast<int64_t>(size);
    return true;
  }
  std::memcpy(buffer_.get(), in, size);
  write_len_ = size;
  return true;
}

// Copies from the source's logical position to this file's and moves both on. The result is the
// number of bytes copied, which is below count when the source ends or either side fails.
int64_t File::CopyFrom(File& source, int64_t count) {
  // Below this, a system call per run costs more than copying the bytes
  // through the buffers, which also keeps the writes in whole buffers.
  constexpr int64_t kDirectCopyMinimum = 1 << 20;
  if (fd_ < 0 || source.fd_ < 0 || count <= 0) return 0;
  if (source.mode_writing_) {
    if (!source.Flush()) return 0;
    source.mode_writing_ = false;
  }
  int64_t done = 0;
  while (done < count) {
    // Bytes the source has read ahead come first: its descriptor is already past them, and a
    // direct copy would leave them out.
    const size_t buffered = source.read_end_ - source.read_pos_;
    if (buffered > 0) {
      const size_t take = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buffered), count - done));
      if (!Write(source.buffer_.get() + source.read_pos_, take)) return done;
      source.read_pos_ += take;
      done += static_cast<int64_t>(take);
      continue;
    }
    // copy_file_range does not accept a target opened for appending, so such a file takes the way
    // through the buffers.
    if (count - done >= kDirectCopyMinimum && !append_ && !direct_copy_failed_) {
      if (!StartWriting() || !Flush()) return done;
      // Both descriptors stand at their files' logical positions (the
      // source's buffer is empty, this one's written out) and move on
      // with the copy.
      const ssize_t n = ::copy_file_range(source.fd_, nullptr, fd_, nullptr,
                                          static_cast<size_t>(count - done), 0);
      if (n > 0) {
        source.file_pos_ += n;
        file_pos_ += n;
        done += n;
        continue;
      }
      if (n == 0) {
        source.at_end_ = true;
        return done;
      }
      if (errno == EINTR) continue;
      // Not possible between these files (or failed outright): the copy
      // goes on through the buffers, where a real fault shows on the file
      // it belongs to.
      direct_copy_failed_ = true;
      continue;
    }
    if (source.RefillAndGet() < 0) return done;
    // RefillAndGet has already handed out the first byte. Stepping back makes it unread again, so
    // the next round copies the buffer whole.
    --source.read_pos_;
  }
  return done;
}

// Hands the pending bytes to the system but does not wait for the disk; Sync does that. The file
// stays in writing mode, and an earlier error is reported even if nothing is pending.
bool File::Flush() {
  if (fd_ < 0) return false;
  if (!mode_writing_ || write_len_ == 0) return !error_;
  bool ok = WriteAll(fd_, buffer_.get(), write_len_);
  if (!ok) error_ = true;
  file_pos_ += static_cast<int64_t>(write_len_);
  write_len_ = 0;
  if (ok && write_behind_) StartWriteback();
  return ok;
}

void File::WriteBehind() {
  write_behind_ = true;
  writeback_from_ = Tell();
}

void File::StartWriteback() {
  // Written out again from further back (a rewritten message): the next
  // step starts there.
  if (file_pos_ < writeback_from_) writeback_from_ = file_pos_;
  // Requests are made once kWritebackBuffers buffers' worth has gathered, so that a flush does not
  // cost an extra system call each time.
  if (file_pos_ - writeback_from_ < kWritebackBuffers * static_cast<int64_t>(buffer_size_)) return;
  // Only a request to start writing: the sync before the file is used
  // still decides. Where the request is not possible, nothing is lost but
  // the head start.
  ::sync_file_range(fd_, writeback_from_, file_pos_ - writeback_from_, SYNC_FILE_RANGE_WRITE);
  writeback_from_ = file_pos_;
}

// With the descriptor at 65536, 100 unread bytes give 65436, while 100 bytes waiting to be written
// give 65636.
int64_t File::Tell() const {
  if (fd_ < 0) return -1;
  if (mode_writing_) return file_pos_ + static_cast<int64_t>(write_len_);
  return file_pos_ - static_cast<int64_t>(read_end_ - read_pos_);
}

bool File::Seek(int64_t position) {
  if (fd_ < 0 || position < 0) return false;
  if (mode_writing_) {
    // Pending bytes belong to the old position and must go out before the descriptor moves.
    if (!Flush()) return false;
    mode_writing_ = false;
  }
  read_pos_ = read_end_ = 0;
  if (::lseek(fd_, position, SEEK_SET) < 0) return false;
  file_pos_ = position;
  at_end_ = false;
  return true;
}

int64_t File::Size() {
  if (fd_ < 0) return -1;
  // The system knows nothing of bytes still in the buffer, so they are written out before the size
  // is asked for.
  if (mode_writing_ && !Flush()) return -1;
  struct stat info;
  if (::fstat(fd_, &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

bool File::Sync() {
  if (!Flush()) return false;
  return ::fsync(fd_) == 0;
}

// The position does not move. After cutting the file below it, Seek must come before the next
// write, unless the file is open for appending; otherwise the gap would read as zeros.
bool File::Truncate(int64_t size) {
  if (fd_ < 0) return false;
  if (mode_writing_ && !Flush()) return false;
  return ::ftruncate(fd_, size) == 0;
}

// ---- Text files -------------------------------------------------------------

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
TextFile::ReplacementReporter g_replacement_reporter = nullptr;

// What the first pass over a text file found.
struct TextScan {
  bool byte_order_mark = false;
  bool valid_utf8 = true;
  bool multi_byte = false;
  int64_t replaced_line = 0;  // first line with a character read as '?'
};

// Reads the whole file once. A file that is neither marked nor valid UTF-8
// is code page 437, so the scan may stop at its first invalid sequence.
TextScan ScanText(File& file) {
  TextScan scan;
  std::string window;  // unread bytes, at most a cut sequence between reads
  char piece[64 * 1024];
  int64_t line = 1;
  bool first = true;
  for (;;) {
    size_t got = file.Read(piece, sizeof piece);
    const bool at_end = got == 0;
    window.append(piece, got);
    std::string_view rest = window;
    // The mark is looked for once, when three bytes are there or the file has ended with fewer.
    if (first && (rest.size() >= kByteOrderMark.size() || at_end)) {
      first = false;
      if (rest.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        scan.byte_order_mark = true;
        rest.remove_prefix(kByteOrderMark.size());
      }
    }
    if (first) continue;
    while (!rest.empty()) {
      const auto c = static_cast<unsigned char>(rest[0]);
      if (c < 0x80) {
        if (c == '\n') ++line;
        rest.remove_prefix(1);
        continue;
      }
      char32_t code_point = 0;
      bool is_cut = false;
      size_t length = DecodeUtf8(rest, code_point, &is_cut);
      // If a three-byte character has two bytes in this piece, they stay in the window until the
      // third arrives. At the end of the file nothing can complete them, and they count as
      // invalid.
      if (length == 0 && is_cut && !at_end) break;  // the next read completes it
      char code = 0;
      if (length == 0) {
        scan.valid_utf8 = false;
        // Without a mark, one invalid sequence settles on code page 437 and the other findings no
        // longer matter. With a mark the file stays UTF-8, and the bad byte is passed over as one
        // replaced character.
        if (!scan.byte_order_mark) return scan;
        length = 1;
      } else {
        scan.multi_byte = true;
      }
      // Length 1 means an invalid byte here: ASCII was handled above, and a valid sequence that
      // starts at 0x80 or higher has at least two bytes.
      if ((length == 1 || !CodePointToCp437(code_point, code)) && scan.replaced_line == 0) {
        scan.replaced_line = line;
      }
      rest.remove_prefix(length);
    }
    window.erase(0, window.size() - rest.size());
    if (at_end) return scan;
  }
}

// What stands for a file's content: the same file, not written to since.
struct ContentStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  // A program can set the modification time back after a change, but doing so moves this time, so
  // both are compared.
  timespec changed{};
  bool operator==(const ContentStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

std::optional<ContentStamp> StampOf(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return ContentStamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

// The first pass over the file scanned last, while a ScanMemo lives.
struct LastScan {
  ContentStamp stamp;
  TextScan scan;
};
// Counts the living ScanMemo objects. Nested ones share one remembered scan, which is dropped with
// the last of them.
int g_scan_memos = 0;
std::optional<LastScan> g_last_scan;

}  // namespace

TextFile::ScanMemo::ScanMemo() { ++g_scan_memos; }

TextFile::ScanMemo::~ScanMemo() {
  if (--g_scan_memos == 0) g_last_scan.reset();
}

void TextFile::SetReplacementReporter(ReplacementReporter reporter) {
  g_replacement_reporter = reporter;
}

bool TextFile::Open(std::string_view path, bool may_be_utf8) {
  peeked_ = kNothingPeeked;
  utf8_ = false;
  text_start_ = 0;
  replaced_line_ = 0;
  if (!file_.Open(path, File::Mode::kRead)) return false;
  if (!may_be_utf8) return true;
  // Taken before the scan. If the file is written to meanwhile, the stamp is already out of date
  // and a later Open scans again.
  const std::optional<ContentStamp> stamp = g_scan_memos > 0 ? StampOf(file_.fd_) : std::nullopt;
  TextScan scan;
  if (stamp && g_last_scan && g_last_scan->stamp == *stamp) {
    scan = g_last_scan->scan;
  } else {
    scan = ScanText(file_);
    g_last_scan.reset();
    // A scan that met a read error saw just part of the file, so it is not kept.
    if (stamp && !file_.Error()) g_last_scan = LastScan{*stamp, scan};
  }
  // A file of plain ASCII without a mark counts as not UTF-8. Its bytes mean the same either way,
  // and ReadSpan can then use the buffer directly.
  utf8_ = scan.byte_order_mark || (scan.valid_utf8 && scan.multi_byte);
  if (scan.byte_order_mark) text_start_ = static_cast<int64_t>(kByteOrderMark.size());
  if (utf8_) replaced_line_ = scan.replaced_line;
  // The scan has left the file at its end. Going back also clears the end state and skips a byte
  // order mark.
  if (!file_.Seek(text_start_)) return false;
  if (replaced_line_ != 0 && g_replacement_reporter != nullptr) {
    g_replacement_reporter(file_.Path(), replaced_line_);
  }
  return true;
}

int TextFile::DecodeRest(int lead) {
  char bytes[4] = {static_cast<char>(lead)};
  // The first byte tells the length: 0xC3 gives 2, 0xE2 gives 3 and 0xF0 gives 4. The bytes C3 A4
  // form U+00E4, which is 0x84 in code page 437.
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  size_t have = 1;
  while (have < length) {
    const int next = file_.PeekChar();
    // The byte that does not fit stays unread, so a line feed after a cut character still ends its
    // line.
    if (next < 0 || (next & 0xC0) != 0x80) break;
    bytes[have++] = static_cast<char>(file_.GetChar());
  }
  char32_t code_point = 0;
  char code = '?';
  // A broken sequence (the file changed since the first pass) reads as
  // '?' too.
  if (DecodeUtf8(std::string_view(bytes, have), code_point) == have) {
    CodePointToCp437(code_point, code);
  }
  return static_cast<unsigned char>(code);
}

int TextFile::PeekChar() {
  if (peeked_ == kNothingPeeked) {
    // Noted before decoding, because a character can take one to four bytes and its start could
    // not be worked out afterwards.
    peeked_position_ = file_.Tell();
    peeked_ = GetChar();
  }
  return peeked_;
}

bool TextFile::ReadLine(std::string& line, size_t limit, bool ctrl_z_ends) {
  constexpr int kCtrlZ = 0x1A;
  line.clear();
  int c = GetChar();
  if (c < 0 || (ctrl_z_ends && c == kCtrlZ)) return false;
  for (;;) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    line.push_back(static_cast<char>(c));
    // What follows the limit is left for the next call, the line feed included: with a limit of 5,
    // "hello\n" gives "hello" and then an empty line.
    if (line.size() >= limit) return true;
    // The Ctrl-Z is looked at but not taken, so this line is still returned and the next call
    // meets it first and returns false.
    if (ctrl_z_ends && PeekChar() == kCtrlZ) return true;
    c = GetChar();
    if (c < 0) return true;
  }
}

std::string_view TextFile::ReadSpan(size_t max, char stop, bool stop_after_max) {
  // Bytes that need no decoding come straight from the file's buffer. After a peek the file is
  // already past the peeked character, so that case goes through GetChar, which yields it first.
  if (!utf8_ && peeked_ == kNothingPeeked) return file_.ReadSpan(max, stop, stop_after_max);
  span_.clear();
  while (span_.size() < max) {
    const int c = GetChar();
    if (c < 0) return span_;
    span_.push_back(static_cast<char>(c));
    if (c == stop) return span_;
  }
  // Characters come as 0 to 255 while char may be signed; without the cast a stop character above
  // 0x7F would not match.
  if (stop_after_max && PeekChar() == static_cast<unsigned char>(stop)) span_.push_back(static_cast<char>(GetChar()));
  return span_;
}

bool TextFile::Seek(int64_t position) {
  peeked_ = kNothingPeeked;
  // In a file with a byte order mark the text begins at 3, so a seek to 0 goes there and the mark
  // is not read as text.
  return file_.Seek(position < text_start_ ? text_start_ : position);
}
