// Buffered binary file streams.
//
// Every file the program reads or writes goes through File: reads and
// writes pass through a 256 KB buffer, so no stage makes a system call per
// byte; a reader may look at up to a buffer's worth of what follows before
// it takes it. A File is either reading or writing at any moment; switching (for
// the read-and-write work files) flushes or drops the buffer first.
// Positions and sizes are 64-bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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
  // kTemporaryFileMode and never through a symbolic link; any other new
  // file gets kUserFileMode less the umask. Returns false on failure.
  bool Open(std::string_view path, Mode mode, bool temporary = false);
  // Flushes and closes; false when a write or the close failed.
  bool Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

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
  void DropReadBuffer();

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
};
