// Reading the names out of QP's database files.
#include "host/databases.h"

#include <cstdint>
#include <string>

#include "run/filter_context.h"
#include "run/messages.h"
#include "platform/file.h"

namespace {

constexpr int kRecordLengthOffset = 34;
constexpr int kHeaderLengthOffset = 36;
constexpr int kNameOffsetOffset = 80;
constexpr int kDeleted = 0x01;

// Reads forward through the file, seeking only where that is cheaper than
// reading on: the records usually follow each other closely, and every seek
// throws the read buffer away.
class Reader {
 public:
  explicit Reader(File& file) : file_(file) {}

  bool MoveTo(int64_t position) {
    if (position == position_) return true;
    if (position > position_ && position - position_ <= kSkipLimit) {
      while (position_ < position) {
        if (file_.GetChar() < 0) return false;
        ++position_;
      }
      return true;
    }
    if (!file_.Seek(position)) return false;
    position_ = position;
    return true;
  }

  // One byte, or -1 at the end of the file.
  int Get() {
    int c = file_.GetChar();
    if (c >= 0) ++position_;
    return c;
  }

  bool Value16(int64_t position, uint16_t& value) {
    if (!MoveTo(position)) return false;
    int low = Get();
    int high = Get();
    if (low < 0 || high < 0) return false;
    value = static_cast<uint16_t>(low | (high << 8));
    return true;
  }

 private:
  static constexpr int64_t kSkipLimit = 64 * 1024;
  File& file_;
  int64_t position_ = 0;
};

// Calls take(name) for every live record; returns their number.
template <typename Take>
int ReadNames(const std::string& path, bool drop_first_character, FilterContext& context,
              const char* bare_name, Take take) {
  File file;
  if (!file.Open(path, File::Mode::kRead)) ReportStop(context, kMsgCannotOpen, path.c_str());
  const int64_t size = file.Size();
  Reader reader(file);
  uint16_t record_length = 0;
  uint16_t header_length = 0;
  uint16_t name_offset = 0;
  int live = 0;
  // A header too short for the three values, or a record length of 0 (which
  // would read the same record forever), leaves no record to read.
  if (reader.Value16(kRecordLengthOffset, record_length) &&
      reader.Value16(kHeaderLengthOffset, header_length) &&
      reader.Value16(kNameOffsetOffset, name_offset) && record_length != 0) {
    std::string name;
    for (int64_t position = header_length; position < size; position += record_length) {
      if (!reader.MoveTo(position)) break;
      int flags = reader.Get();
      if (flags < 0 || !reader.MoveTo(position + 1 + name_offset)) break;
      int length = reader.Get();
      if (length < 0) break;
      name.clear();
      bool complete = true;
      for (int i = 0; i < length; ++i) {
        int c = reader.Get();
        if (c < 0) {
          complete = false;
          break;
        }
        if (!(drop_first_character && i == 0)) name += static_cast<char>(c);
      }
      if (!complete) break;  // cut off inside the name: this record does not count
      if ((flags & kDeleted) != 0) continue;
      take(live, name);
      ++live;
    }
  }
  file.Close();
  if (live == 0) ReportStop(context, kMsgReadError, bare_name);
  return live;
}

}  // namespace

int ReadBoardDatabase(FilterContext& context) {
  StrArray& boards = context.board_list;
  return ReadNames(context.host.qp_directory + "BRETTER.DB1", true, context, "BRETTER.DB1",
                   [&boards](int index, const std::string& name) { boards.SetAt(index, name); });
}

int ReadAddressBook(FilterContext& context) {
  StrArray& names = context.address_book;
  names.RemoveAll();
  return ReadNames(context.host.qp_directory + "USER.DB1", false, context, "USER.DB1",
                   [&names](int, const std::string& name) { names.Add(name); });
}
