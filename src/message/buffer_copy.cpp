// Putting the finished output in place of the buffer.
//
// A rename onto an existing name replaces it in one step, so the old file
// is never deleted first: until the rename the destination is the old
// file, afterwards the complete new one. The new content is synced before
// the rename and the directory after it, so a crash cannot leave a renamed
// but empty file behind.
#include "message/buffer_copy.h"

#include <algorithm>
#include <string>

#include "run/byte_copy.h"
#include "run/filter_context.h"
#include "run/messages.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace {

constexpr const char* kMoveFileName = "SWKMOVE.TMP";

// The drive named in the report of a full disk: the destination's own
// drive, else the work drive.
std::string DriveText(std::string_view destination, std::string_view work_drive) {
  if (DriveOfPath(destination) != 0) return std::string(destination.substr(0, 2));
  if (!work_drive.empty()) return std::string(work_drive);
  return std::string(destination);
}

// Copies the output next to the destination, as the move file. Returns the
// move file's path.
std::string CopyAcross(std::string_view destination, std::string_view source,
                       std::string_view work_drive, FilterContext& context) {
  if (!context.settings.quiet) {
    ConsoleLineEnd(ConsoleStream::kOut);
    ConsoleWrite(ConsoleStream::kOut, "Umkopieren des Puffers...");
    ConsoleLineEnd(ConsoleStream::kOut);
  }
  std::string move_path = std::string(DirectoryPart(destination)) + kMoveFileName;

  File in;
  File out;
  if (!in.Open(source, File::Mode::kRead, true)) ReportStop(context, kMsgCannotOpen, std::string(source).c_str());
  if (!OpenWorkFile(context, out, move_path, File::Mode::kWrite)) ReportStop(context, kMsgCannotOpen, move_path.c_str());

  std::string directory(DirectoryPart(destination));
  int64_t free_bytes = FreeSpace(directory.empty() ? "." : directory);
  if (free_bytes < 0) ReportStop(context, kMsgInternalErrorText, "int 21/36");
  int64_t needed = in.Size();
  if (needed > free_bytes) {
    ReportStop(context, kMsgDiskFull, DriveText(destination, work_drive).c_str());
  }

  CopyPolicy policy;
  policy.destination_name = move_path;
  CopyFileBytes(context, in, &out, kCopyToEnd, policy);
  if (!out.Sync() || !out.Close()) ReportStop(context, kMsgWriteError, move_path.c_str());
  in.Close();

  if (!RemoveWorkFile(context, std::string(source))) {
    RemoveWorkFile(context, move_path);
    ReportStop(context, kMsgDeleteFailed, std::string(source).c_str());
  }
  return move_path;
}

}  // namespace

int ReplaceBuffer(std::string_view destination, std::string_view source,
                  std::string_view work_drive, FilterContext& context, BeforeRename before_rename) {
  std::string destination_directory(DirectoryPart(destination));
  std::string to_rename(source);
  if (!SameFileSystem(destination_directory, DirectoryPart(source))) {
    to_rename = CopyAcross(destination, source, work_drive, context);
  } else {
    File output;
    if (!output.Open(source, File::Mode::kRead, true)) {
      ReportStop(context, kMsgCannotOpen, std::string(source).c_str());
    }
    if (!output.Sync()) ReportStop(context, kMsgWriteError, std::string(source).c_str());
    output.Close();
  }

  // The new file takes over the old buffer's permission bits, or gets
  // those of any new user file (the work files are the owner's only).
  if (FileExists(destination)) {
    CopyPermissions(destination, to_rename);
  } else {
    SetUserFileMode(to_rename);
  }
  if (before_rename != nullptr) before_rename(context, to_rename, destination);
  if (!RenameFile(to_rename, destination)) ReportStop(context, kMsgRenameFailed, std::string(source).c_str());
  context.own_work_files.erase(
      std::remove(context.own_work_files.begin(), context.own_work_files.end(), to_rename),
      context.own_work_files.end());
  SyncDirectory(destination_directory);
  return 1;
}
