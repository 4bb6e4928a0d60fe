// qpstub: a stand-in for QP's side of the interface, for tests, examples
// and trying the program without QP.
//
//   qpstub create DIR [options]   makes DIR a QP directory: QPMAIN.CFG,
//                                 BRETTER.DB1, USER.DB1 and AUTOEXEC
//   qpstub list DIR               shows what lies in DIR's AUTOEXEC and
//                                 the copies in the send-file directory
//
// The database files have the record layout the program reads: 16-bit
// little-endian record length at offset 34, header length at 36 and the
// offset F of the name field at 80; each record is a flags byte (bit 0 =
// deleted), F filler bytes, a length byte and the name text, padded to the
// record length. A board's stored text starts with one extra character.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "util/cp437.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: qpstub create DIR [options]\n"
    "         --key KEY=VALUE      a line of QPMAIN.CFG (repeatable, in order)\n"
    "         --no-qpmain          write no QPMAIN.CFG\n"
    "         --board NAME         a board of BRETTER.DB1 (repeatable, in order)\n"
    "         --deleted-board NAME a deleted board record\n"
    "         --user NAME          an address-book entry of USER.DB1\n"
    "         --deleted-user NAME  a deleted address-book record\n"
    "         --no-boards, --no-users  write no BRETTER.DB1 / USER.DB1\n"
    "         --board-prefix C     the extra first character of board texts (default A)\n"
    "         --record-length N, --header-length N, --name-offset N\n"
    "                              layout values written into both files\n"
    "         --truncate-boards N, --truncate-users N\n"
    "                              cut the file after N bytes\n"
    "       qpstub list DIR\n"
    "Names are given in UTF-8 and stored in code page 437.\n";

struct Record {
  std::string text;  // as stored, code page 437
  bool deleted = false;
};

struct Layout {
  std::optional<long> record_length;
  std::optional<long> header_length;
  std::optional<long> name_offset;
};

constexpr long kDefaultHeaderLength = 128;
constexpr long kDefaultNameOffset = 8;
constexpr long kMinimumNameRoom = 80;

void Put16(std::string& data, size_t offset, long value) {
  if (data.size() < offset + 2) data.resize(offset + 2, '\0');
  data[offset] = static_cast<char>(value & 0xFF);
  data[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// The bytes of one database file.
std::string BuildDatabase(const std::vector<Record>& records, const Layout& layout) {
  const long name_offset = layout.name_offset.value_or(kDefaultNameOffset);
  const long header_length = layout.header_length.value_or(kDefaultHeaderLength);
  size_t longest = 0;
  for (const Record& record : records) longest = std::max(longest, record.text.size());
  const long record_length = layout.record_length.value_or(
      1 + name_offset + 1 + std::max<long>(kMinimumNameRoom, static_cast<long>(longest)));

  std::string header(static_cast<size_t>(std::max<long>(header_length, 82)), '\0');
  const std::string signature = "QP stand-in database";
  header.replace(0, signature.size(), signature);
  Put16(header, 34, record_length);
  Put16(header, 36, header_length);
  Put16(header, 80, name_offset);

  // Records are laid into one image at their positions, so that odd layouts
  // (records overlapping the header or each other) come out as the reader
  // will see them.
  std::string image = header.substr(0, static_cast<size_t>(std::max<long>(header_length, 0)));
  auto place = [&image](size_t at, char byte) {
    if (image.size() <= at) image.resize(at + 1, '\0');
    image[at] = byte;
  };
  for (size_t k = 0; k < records.size(); ++k) {
    const size_t start = static_cast<size_t>(header_length) + k * static_cast<size_t>(record_length);
    if (image.size() < start + static_cast<size_t>(record_length)) {
      image.resize(start + static_cast<size_t>(record_length), '\0');
    }
    place(start, records[k].deleted ? '\x01' : '\0');
    const size_t field = start + 1 + static_cast<size_t>(name_offset);
    place(field, static_cast<char>(records[k].text.size()));
    for (size_t i = 0; i < records[k].text.size(); ++i) place(field + 1 + i, records[k].text[i]);
  }
  // The three values go last: a header that records overlap still holds them.
  if (image.size() < 82) image.resize(82, '\0');
  Put16(image, 34, record_length);
  Put16(image, 36, header_length);
  Put16(image, 80, name_offset);
  return image;
}

bool WriteBytes(const fs::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

std::optional<long> Number(const std::string& text) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || value < 0 || value > 0xFFFF) return std::nullopt;
  return value;
}

int Fail(const std::string& text) {
  std::cerr << "qpstub: " << text << "\n";
  return 2;
}

int Create(const std::vector<std::string>& args) {
  if (args.empty()) return Fail("create needs a directory");
  const fs::path directory = args[0];
  std::vector<std::string> qpmain;
  bool write_qpmain = true, write_boards = true, write_users = true;
  std::vector<Record> boards, users;
  char board_prefix = 'A';
  Layout layout;
  std::optional<long> truncate_boards, truncate_users;

  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& option = args[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (option == "--no-qpmain") {
      write_qpmain = false;
    } else if (option == "--no-boards") {
      write_boards = false;
    } else if (option == "--no-users") {
      write_users = false;
    } else {
      std::optional<std::string> text = value();
      if (!text) return Fail(option + " needs a value");
      std::optional<long> number = Number(*text);
      if (option == "--key") {
        qpmain.push_back(Utf8ToCp437(*text));
      } else if (option == "--board" || option == "--deleted-board") {
        std::string stored = std::string(1, board_prefix) + Utf8ToCp437(*text);
        if (stored.size() > 255) return Fail("name too long: " + *text);
        boards.push_back({stored, option == "--deleted-board"});
      } else if (option == "--user" || option == "--deleted-user") {
        std::string stored = Utf8ToCp437(*text);
        if (stored.size() > 255) return Fail("name too long: " + *text);
        users.push_back({stored, option == "--deleted-user"});
      } else if (option == "--board-prefix") {
        if (text->size() != 1) return Fail("--board-prefix takes one character");
        board_prefix = (*text)[0];
      } else if (option == "--record-length" && number) {
        layout.record_length = number;
      } else if (option == "--header-length" && number) {
        layout.header_length = number;
      } else if (option == "--name-offset" && number) {
        layout.name_offset = number;
      } else if (option == "--truncate-boards" && number) {
        truncate_boards = number;
      } else if (option == "--truncate-users" && number) {
        truncate_users = number;
      } else {
        return Fail("bad option or value: " + option + " " + *text);
      }
    }
  }

  std::error_code error;
  fs::create_directories(directory / "AUTOEXEC", error);
  if (error) return Fail("cannot create " + (directory / "AUTOEXEC").string());
  if (write_qpmain) {
    std::string text;
    for (const std::string& line : qpmain) text += line + "\r\n";
    if (!WriteBytes(directory / "QPMAIN.CFG", text)) return Fail("cannot write QPMAIN.CFG");
  }
  if (write_boards) {
    std::string data = BuildDatabase(boards, layout);
    if (truncate_boards) data.resize(std::min(data.size(), static_cast<size_t>(*truncate_boards)));
    if (!WriteBytes(directory / "BRETTER.DB1", data)) return Fail("cannot write BRETTER.DB1");
  }
  if (write_users) {
    std::string data = BuildDatabase(users, layout);
    if (truncate_users) data.resize(std::min(data.size(), static_cast<size_t>(*truncate_users)));
    if (!WriteBytes(directory / "USER.DB1", data)) return Fail("cannot write USER.DB1");
  }
  return 0;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The value of a key of QPMAIN.CFG (compared ignoring case), as QP reads
// it; none when the file or the key is missing.
std::optional<std::string> QpmainValue(const fs::path& qp_directory, const std::string& key) {
  for (const std::string& line : Lines(ReadAll(qp_directory / "QPMAIN.CFG"))) {
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string name = line.substr(0, equals);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (Upper(name) != Upper(key)) continue;
    std::string value = line.substr(equals + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    return value;
  }
  return std::nullopt;
}

// A file a job names, as QP would open it: an existing path as it stands.
std::string DescribeNamedFile(const std::string& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return "missing";
  return std::to_string(fs::file_size(path, error)) + " bytes";
}

// The messages of an init-mail file as QP imports them: the board of each,
// and whether its body is as long as LEN says.
void DescribeMessages(const std::string& content, std::string& out) {
  size_t pos = 0;
  while (pos < content.size()) {
    std::string board;
    long length = -1;
    for (;;) {
      size_t end = content.find('\n', pos);
      if (end == std::string::npos) {
        out += "    broken header\n";
        return;
      }
      std::string line = content.substr(pos, end - pos);
      pos = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) break;
      if (line.rfind("EMP: ", 0) == 0) board = line.substr(5);
      if (line.rfind("LEN: ", 0) == 0) length = std::strtol(line.c_str() + 5, nullptr, 10);
    }
    if (length < 0 || pos + static_cast<size_t>(length) > content.size()) {
      out += "    board " + board + " (body shorter than LEN)\n";
      return;
    }
    out += "    board " + board + " (" + std::to_string(length) + " bytes)\n";
    pos += static_cast<size_t>(length);
  }
}

std::vector<fs::path> RegularFiles(const fs::path& directory) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Send jobs are shown line by line, with the file a "Datei:" line names;
// init-mail files by the boards they create; the copies in the send-file
// directory (sendfiledir of QPMAIN.CFG, else the QP directory) by name and
// size; anything else by name and size.
int List(const std::vector<std::string>& args) {
  if (args.size() != 1) return Fail("list needs exactly one directory");
  fs::path autoexec;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(args[0], error)) {
    if (entry.is_directory() && Upper(entry.path().filename().string()) == "AUTOEXEC") {
      autoexec = entry.path();
      break;
    }
  }
  if (autoexec.empty()) return Fail("no AUTOEXEC directory in " + args[0]);
  std::string out;
  for (const fs::path& file : RegularFiles(autoexec)) {
    const std::string name = file.filename().string();
    const std::string upper = Upper(name);
    const std::string content = ReadAll(file);
    const std::string extension = upper.size() >= 4 ? upper.substr(upper.size() - 4) : "";
    if (extension == ".MSG" || extension == ".MSD") {
      out += "send job " + name + " (" + std::to_string(content.size()) + " bytes)\n";
      bool in_header = true;
      for (const std::string& line : Lines(content)) {
        out += "    " + line + "\n";
        if (line.empty()) in_header = false;
        if (in_header && line.rfind("Datei:", 0) == 0) {
          std::string named = line.substr(6);
          while (!named.empty() && named.front() == ' ') named.erase(0, 1);
          out += "      -> " + DescribeNamedFile(named) + "\n";
        }
      }
    } else if (extension == ".ZER") {
      out += "init mails " + name + "\n";
      DescribeMessages(content, out);
    } else {
      out += "file " + name + " (" + std::to_string(content.size()) + " bytes)\n";
    }
  }
  fs::path send_files = QpmainValue(args[0], "sendfiledir").value_or("");
  if (send_files.empty()) send_files = args[0];
  for (const fs::path& file : RegularFiles(send_files)) {
    const std::string name = file.filename().string();
    const std::string upper = Upper(name);
    if (upper.size() < 4 || upper.substr(upper.size() - 4) != ".SWK") continue;
    out += "copy " + name + " (" + std::to_string(fs::file_size(file, error)) + " bytes)\n";
  }
  // Names and texts are code page 437, shown as the program shows its own.
  ConsoleWrite(ConsoleStream::kOut, out);
  ConsoleFlushAll();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + std::min(argc, 2), argv + argc);
  const std::string command = argc >= 2 ? argv[1] : "";
  if (command == "create") return Create(args);
  if (command == "list") return List(args);
  std::cerr << kUsage;
  return 2;
}
