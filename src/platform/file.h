// Buffered binary file streams.
//
// Every file the program reads or writes goes through File: reads and
// writes pass through a 256 KB buffer, so no stage makes a system call per
// byte; a reader may look at up to a buffer's worth of what follows before
// it takes it. A File is either reading or writing at any moment; switching (for
// the read-and-write work files) flushes or drops the buffer first.
// Positions and sizes are 64-bit.
//
// TextFile reads the files the program takes as lines of text: both CR LF
// and LF end a line, and UTF-8 files are converted to code page 437 as they
// are read (see TextFile::Open).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/fs.h"

// The files of the run that nothing but the run's own work may open: the
// buffer, its lock, the output and the other work files. File::Open refuses
// each of them unless it is opened as a work file: an existing one by
// device and inode (whatever name leads to it), one not yet made by its
// canonical name. A path is protected from the call on, as it is then.
void ProtectFile(std::string_view path);
// Whether opening `path` would reach a protected file.
bool IsProtectedFile(std::string_view path);

// Copies what descriptor `from` holds beyond its position into `to`, with
// interrupted calls retried as File does. For the platform's own copies of
// whole files that must work below File (staged files, the dry run's
// shadows). False on a read or write error.
bool CopyDescriptorBytes(int from, int to);

class File {
 public:
  enum class Mode {
    kRead,          // existing file, read only
    kWrite,         // create or truncate, write only
    kReadWrite,     // create or truncate, read and write
    kAppend,        // create if missing, write at the end
    kUpdate,        // existing file, read and write, not truncated
  };

  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();

  // Opens path (resolved as a DOS path: see platform/fs.h). temporary: the
  // file is one of the program's work files, created with mode
  // kTemporaryFileMode and never through a symbolic link; one that is to
  // be created is always a new file (a leftover of the running user is
  // removed first, one of another user refused). Any other new file gets
  // kUserFileMode less the umask, and any other open refuses a protected
  // file (see ProtectFile). Returns false on failure.
  bool Open(std::string_view path, Mode mode, bool temporary = false);
  // Flushes and closes; false when a write or the close failed.
  bool Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }
  // Device, inode and size of the open file.
  std::optional<FileIdentity> Identity() const;

  // Reads up to size bytes; returns the count (0 at the end or on error).
  size_t Read(void* data, size_t size);
  // One byte, or -1 at the end of the file or on a read error.
  int GetChar() {
    if (read_pos_ < read_end_) return static_cast<unsigned char>(buffer_[read_pos_++]);
    return RefillAndGet();
  }
  // Takes the bytes up to and including the first `stop` byte, but at most
  // `max` bytes before it: the stop byte is included when it lies among the
  // first `max` bytes, or right behind them and stop_after_max is set.
  // Returns a view into the file's own buffer (empty at the end or on a read
  // error), valid until the next call on this file. REQUIRES: max below
  // the buffer size.
  std::string_view ReadSpan(size_t max, char stop, bool stop_after_max);
  // Up to `size` bytes from the logical position on without consuming
  // them (fewer at the end of the file or on a read error): a view into the
  // file's own buffer, valid until the next call on this file. REQUIRES:
  // size at most PeekLimit().
  std::string_view Peek(size_t size);
  size_t PeekLimit() const { return buffer_size_; }
  // The size of the buffer of every File opened from now on (at least
  // kMinBufferSize), so that tests meet the buffer's edges in small files.
  static void SetBufferSize(size_t size);
  static constexpr size_t kDefaultBufferSize = 256 * 1024;
  // The longest span a reader takes at once, a body piece and its LF.
  static constexpr size_t kMinBufferSize = 8192;

  // The next byte without consuming it, or -1.
  int PeekChar() {
    if (read_pos_ < read_end_) return static_cast<unsigned char>(buffer_[read_pos_]);
    int c = RefillAndGet();
    if (c >= 0) --read_pos_;
    return c;
  }

  bool Write(const void* data, size_t size);
  // Copies up to `count` bytes from the logical position of `source` to
  // this file's: what the source has buffered goes straight into this
  // file's buffer, long runs beyond it go from file to file inside the
  // kernel (copy_file_range), and where that is not possible through the
  // source's buffer. Returns the bytes copied: fewer only at the end of the
  // source or when a read (source.Error()) or write (Error()) failed.
  int64_t CopyFrom(File& source, int64_t count);
  bool Write(std::string_view text) { return Write(text.data(), text.size()); }
  bool PutChar(char c) {
    if (write_len_ < buffer_size_ && mode_writing_) {
      buffer_[write_len_++] = c;
      return true;
    }
    return Write(&c, 1);
  }

  // Logical position (what the next read or write touches).
  int64_t Tell() const;
  bool Seek(int64_t position);
  int64_t Size();
  bool Flush();
  // Flush and fsync.
  bool Sync();
  // From here on, what is written goes to the disk in steps of
  // kWritebackBuffers buffers (8 MB) while the writing goes on, so that a
  // later Sync finds little left to wait for (the output, synced before it
  // replaces the buffer: its writeback overlaps the run instead of
  // following it).
  void WriteBehind();
  static constexpr int64_t kWritebackBuffers = 32;
  // Cuts the file at size (flushes first).
  bool Truncate(int64_t size);
  // A read or write error happened since the open.
  bool Error() const { return error_; }
  // The last read reached the end of the file.
  bool AtEnd() const { return at_end_; }

 private:
  static inline size_t default_buffer_size_ = kDefaultBufferSize;
  int RefillAndGet();
  // Moves the unread bytes to the buffer's start and reads until `wanted`
  // bytes are buffered or the file ends.
  void FillTo(size_t wanted);
  bool EnsureBuffer();
  bool StartWriting();
  void StartWriteback();
  void DropReadBuffer();
  // For the stamp of a file TextFile::ScanMemo remembers.
  friend class TextFile;

  int fd_ = -1;
  std::string path_;
  std::unique_ptr<char[]> buffer_;
  size_t buffer_size_ = kDefaultBufferSize;
  size_t read_pos_ = 0;
  size_t read_end_ = 0;
  size_t write_len_ = 0;
  bool mode_writing_ = false;
  int64_t file_pos_ = 0;  // position of the descriptor
  bool error_ = false;
  bool at_end_ = false;
  bool append_ = false;
  // copy_file_range failed on this file once: copies go through buffers.
  bool direct_copy_failed_ = false;
  bool write_behind_ = false;
  int64_t writeback_from_ = 0;  // where the next writeback step starts
};

// A file read as text in code page 437: pattern and configuration files,
// the key list, once-lists, the variable file, texts to send or import.
//
// Open decides the encoding in a first pass over the file: one that starts
// with a UTF-8 byte-order mark, or that is valid UTF-8 and holds at least
// one multi-byte sequence, is UTF-8 (Linux editors write it); every
// character is then read as its code page 437 byte, and one without such a
// form as '?'. Any other file is code page 437 and read byte for byte.
// Positions (Tell, Seek) are byte offsets in the file itself, so a caller
// can come back to a place it saw.
class TextFile {
 public:
  // While one lives, Open takes the first pass of a file it has scanned
  // before in that time (same file, same size and times) from memory: a
  // reader that opens one file again and again (the pattern loader, once
  // per pattern) scans it once. Only for files that do not change
  // meanwhile.
  class ScanMemo {
   public:
    ScanMemo();
    ~ScanMemo();
    ScanMemo(const ScanMemo&) = delete;
    ScanMemo& operator=(const ScanMemo&) = delete;
  };

  // Reports the first line (counted from 1) of a UTF-8 file that holds a
  // character without a code page 437 form; called from Open.
  using ReplacementReporter = void (*)(const std::string& path, int64_t line);
  static void SetReplacementReporter(ReplacementReporter reporter);

  // may_be_utf8 false: the file is code page 437 whatever its bytes (the
  // program's own exports, the variable file whose values are taken byte
  // for byte).
  bool Open(std::string_view path, bool may_be_utf8 = true);
  bool Close() { return file_.Close(); }
  bool IsOpen() const { return file_.IsOpen(); }
  const std::string& Path() const { return file_.Path(); }
  bool IsUtf8() const { return utf8_; }
  // Line of the first '?' put in place of a character, or 0.
  int64_t ReplacedLine() const { return replaced_line_; }

  // One character in code page 437, or -1 at the end or on a read error.
  int GetChar() {
    if (peeked_ != kNothingPeeked) return std::exchange(peeked_, kNothingPeeked);
    int c = file_.GetChar();
    return utf8_ && c >= 0x80 ? DecodeRest(c) : c;
  }
  int PeekChar();
  // The next line without its line end: LF ends it, and a CR directly
  // before the LF is not part of it. At most `limit` characters are taken;
  // the rest of a longer line comes with the next call. With ctrl_z_ends,
  // a Ctrl-Z byte ends the file. False at the end of the file.
  bool ReadLine(std::string& line, size_t limit = std::string::npos, bool ctrl_z_ends = false);
  // As File::ReadSpan, in code page 437.
  std::string_view ReadSpan(size_t max, char stop, bool stop_after_max);

  int64_t Tell() const { return peeked_ != kNothingPeeked ? peeked_position_ : file_.Tell(); }
  bool Seek(int64_t position);
  int64_t Size() { return file_.Size(); }
  bool Error() const { return file_.Error(); }

 private:
  static constexpr int kNothingPeeked = -2;
  int DecodeRest(int lead);

  File file_;
  bool utf8_ = false;
  int64_t text_start_ = 0;  // behind a byte-order mark
  int64_t replaced_line_ = 0;
  int peeked_ = kNothingPeeked;
  int64_t peeked_position_ = 0;
  std::string span_;
};
