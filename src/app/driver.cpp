// The processing driver.
//
// The buffer is never written while messages are processed: everything
// goes to SWKOUT.TMP, and only after everything else has succeeded does
// SWKOUT.TMP take the buffer's place. A stop at any earlier point leaves the
// buffer as it was.
#include "app/driver.h"

#include <string>

#include "actions/process.h"
#include "run/messages.h"
#include "host/board_init.h"
#include "host/databases.h"
#include "message/buffer_copy.h"
#include "pattern/condition.h"
#include "pattern/evaluation.h"
#include "pattern/pattern_file.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/lock.h"
#include "platform/process.h"
#include "platform/staging.h"
#include "report/detailed.h"
#include "report/framing.h"
#include "report/probelauf.h"
#include "report/summary.h"

namespace {

constexpr const char* kOutputName = "SWKOUT.TMP";
constexpr const char* kReportWorkName = "SWKTMP.TMP";
constexpr const char* kSendWorkName = "SWKTMPII.TMP";
constexpr const char* kLockName = "SWKLOCK.TMP";
constexpr const char* kBufferLockSuffix = ".LCK";
constexpr const char* kJournalSuffix = ".SWJ";
constexpr const char* kStagingName = "SWKSTAGE.TMP";
constexpr int kLockRetryMs = 100;

std::string DirectoryOrCurrent(std::string_view path) {
  std::string directory(DirectoryPart(path));
  return directory.empty() ? std::string(".") : directory;
}

std::string DriveText(int drive) {
  if (drive == 0) return std::string();
  return std::string(1, static_cast<char>('A' + drive - 1)) + ":";
}

// Enters the working directory, remembering where the run started.
void EnterWorkDirectory(FilterContext& context) {
  std::string_view workdir = *context.settings.workdir;
  int drive = DriveOfPath(workdir);
  std::string_view directory = drive != 0 ? workdir.substr(2) : workdir;
  if (directory.size() > 1 && IsPathSeparator(directory.back())) directory.remove_suffix(1);
  // A directory without its drive letter would be a host path here, so the
  // drive stays in front of it.
  std::string target;
  if (!directory.empty()) target = std::string(workdir.substr(0, drive != 0 ? 2 : 0)) + std::string(directory);

  context.saved_drive = CurrentDrive();
  if (drive == 0) drive = context.saved_drive;
  context.work_drive = DriveText(drive);
  context.saved_directory = CurrentDirectoryOf(drive);

  if (drive != 0 && !ChangeDrive(drive)) ReportStop(context, kMsgWorkDirectoryChange);
  if (!target.empty() && !ChangeDirectory(target)) ReportStop(context, kMsgWorkDirectoryChange);
}

// A relative name is looked up in the working directory; when nothing of
// that name is there but the directory current at start holds it, that
// one is meant.
std::string FromStartDirectory(const std::string& name, const std::string& start_directory) {
  if (!IsRelativePath(name) || start_directory.empty() || FileExists(name)) return name;
  std::string beside = start_directory;
  if (!IsPathSeparator(beside.back())) beside += '/';
  beside += name;
  return FileExists(beside) ? beside : name;
}

void LeaveWorkDirectory(FilterContext& context) {
  bool ok = true;
  if (context.saved_drive != 0 && !ChangeDrive(context.saved_drive)) ok = false;
  if (!context.saved_directory.empty() && !ChangeDirectory(context.saved_directory)) ok = false;
  if (!ok) ReportWarning(context, kMsgStartDirectoryChange);
}

// The three work files lie in the temporary directory when QP's
// configuration names one, else beside the buffer.
std::string CheckStagingName() { return "SWKC" + std::to_string(CurrentProcessId()) + ".TMP"; }

void SetTemporaryPaths(FilterContext& context) {
  HostValues& host = context.host;
  std::string shared = host.temp_directory_given ? host.temp_directory
                                                 : std::string(DirectoryPart(context.buffer_path));
  // In a directory others may write, the work files and the lock lie in a
  // directory of the user's own: nobody can make them first or hold them.
  std::optional<std::string> own = PrivateTemporaryDirectory(shared);
  if (!own) ReportStop(context, kMsgCannotOpen, (shared + "sortwerk-*").c_str());
  std::string directory = *own;
  host.swkout_path = directory + kOutputName;
  host.swktmp_path = directory + kReportWorkName;
  host.swktmpii_path = directory + kSendWorkName;
  context.staging.SetDirectory(directory + kStagingName + "/");
}

// Takes a lock, waiting while another run holds it; a Ctrl-C while waiting
// stops the run as anywhere else.
void TakeLock(FilterContext& context, RunLock& lock, const std::string& path) {
  bool told = false;
  for (;;) {
    switch (lock.TryLock(path)) {
      case RunLock::Result::kLocked:
        return;
      case RunLock::Result::kFailed:
        ReportStop(context, kMsgCannotOpen, path.c_str());
        return;
      case RunLock::Result::kBusy:
        break;
    }
    if (!told) {
      ConsoleWrite(ConsoleStream::kErr,
                   "\nEin anderer Lauf arbeitet mit '" + path + "' - warte auf sein Ende...\n");
      ConsoleFlushAll();
      told = true;
    }
    if (context.abort_requested) ReportStop(context, kMsgUserAbort);
    SleepMilliseconds(kLockRetryMs, &context.abort_requested);
  }
}

// Whether the run leaves the buffer as it is (-k) in a directory the user
// may not write. Nothing can be put beside such a buffer (no lock, no
// journal), and no run of this user can replace it there.
bool OnlyReadsItsBufferDirectory(const FilterContext& context) {
  return context.settings.keep && !MayWrite(DirectoryOrCurrent(context.buffer_path));
}

// The buffer's own lock, then the lock of the temporary files (always in
// this order, so two runs never wait for each other).
void LockRun(FilterContext& context) {
  // A buffer whose directory is not there cannot be opened: that is the
  // complaint, not a lock that cannot be made beside it.
  if (!DirectoryExists(DirectoryOrCurrent(context.buffer_path))) {
    ReportStop(context, kMsgCannotOpen, context.buffer_path.c_str());
  }
  if (!OnlyReadsItsBufferDirectory(context)) {
    const std::string buffer_lock = context.buffer_path + kBufferLockSuffix;
    TakeLock(context, context.buffer_lock, buffer_lock);
    ProtectFile(buffer_lock);
  }
  const std::string work_directory(DirectoryPart(context.host.swkout_path));
  // The lock lies beside the work files: where it cannot be made because
  // nothing can be made there, the complaint names the first work file
  // the run opens, as the user knows them.
  if (!MayWrite(DirectoryOrCurrent(context.host.swkout_path))) {
    const bool report_work = !context.settings.verbose && context.settings.report_board;
    ReportStop(context, kMsgCannotOpen,
               (report_work ? context.host.swktmp_path : context.host.swkout_path).c_str());
  }
  const std::string run_lock = work_directory + kLockName;
  TakeLock(context, context.run_lock, run_lock);
  ProtectFile(run_lock);
}

// A commit the last run over this buffer could not finish is finished (or,
// if that run never replaced the buffer, discarded) before this run looks
// at the buffer; then whatever it left in the staging directory goes.
void FinishEarlierCommit(FilterContext& context) {
  // Without a journal the staged effects are put in place directly: a run
  // cut short in that moment may lose some of them, never repeat one.
  if (OnlyReadsItsBufferDirectory(context)) {
    context.staging.RemoveLeftovers();
    return;
  }
  context.journal_path = context.buffer_path + kJournalSuffix;
  ProtectFile(context.journal_path);
  switch (Staging::FinishPendingCommit(context.journal_path)) {
    case Staging::Pending::kFinished:
      ReportWarning(context, kMsgCommitFinished);
      break;
    case Staging::Pending::kLeftToTheRealRun:
      ReportWarning(context, kMsgProbeCommitPending);
      break;
    case Staging::Pending::kFailed:
      ReportStop(context, kMsgWriteError, context.journal_path.c_str());
      break;
    case Staging::Pending::kNone:
    case Staging::Pending::kDiscarded:
      break;
  }
  context.staging.RemoveLeftovers();
}

// Called right before the new buffer is renamed into place: from the
// journal on, the staged files belong to the buffer that is about to be.
void WriteCommitJournal(FilterContext& context, std::string_view to_rename,
                        std::string_view destination) {
  if (context.staging.Empty() || context.journal_path.empty()) return;
  std::optional<FileIdentity> identity = GetFileIdentity(to_rename);
  if (!identity || !context.staging.WriteJournal(context.journal_path, identity, destination)) {
    ReportStop(context, kMsgWriteError, context.journal_path.c_str());
  }
  context.commit_pending = true;
}

// Puts the staged effects in place. This is the run's one point of
// commit: a run that must leave nothing behind discards here instead.
void CommitEffects(FilterContext& context) {
  if (context.staging.Empty()) {
    context.staging.Discard();  // its directory, if made
    return;
  }
  if (!context.commit_pending && !context.journal_path.empty() &&
      !context.staging.WriteJournal(context.journal_path, std::nullopt, "")) {
    ReportStop(context, kMsgWriteError, context.journal_path.c_str());
  }
  context.commit_pending = true;
  if (std::optional<std::string> failed = context.staging.Commit(context.journal_path)) {
    ReportStop(context, kMsgWriteError, failed->c_str());
  }
  context.commit_pending = false;
  context.staging.Discard();
}

// ---- Stages of other subsystems ------------------------------------------

// QP's board list and address book, as far as the patterns need them.
void ReadHostDatabases(FilterContext& context) {
  if (context.settings.checkdisc || context.settings.init) ReadBoardDatabase(context);
  if (context.patterns.address_book_needed) ReadAddressBook(context);
}

// The first line of the detailed report's work file.
void StartReportWork(FilterContext& context) {
  context.report_work.Write("Puffer: " + context.buffer_path + " (" +
                            FormatTime(false, context.buffer_time, false, context.host) + ", " +
                            std::to_string(context.buffer_size) + " Bytes)\r\n\r\n");
}

// The summary and the detailed report, as far as they are wanted.
void WriteReports(FilterContext& context) {
  const Settings& settings = context.settings;
  bool acted = context.messages_acted_on != 0;
  if (settings.log_board && (acted || !settings.log_only_when_acted)) {
    WriteSummaryReport(context, context.output);
  }
  if (settings.report_board && (acted || !settings.report_only_when_acted)) {
    WriteDetailedReport(context, context.output);
  }
}

}  // namespace

void RunFilter(const OptionalText& buffer_name, StrArray* pattern_files, FilterContext& context) {
  Settings& settings = context.settings;
  if (settings.domain && !context.origin_system) context.origin_system = *settings.domain;
  std::string start_directory;
  if (settings.workdir) {
    start_directory = CurrentDirectory();
    EnterWorkDirectory(context);
    for (int i = 0; pattern_files != nullptr && i < pattern_files->GetSize(); ++i) {
      pattern_files->SetAt(i, FromStartDirectory(pattern_files->GetAt(i), start_directory));
    }
  }
  context.pattern_files = pattern_files;

  if (buffer_name) {
    std::string name = FromStartDirectory(*buffer_name, start_directory);
    auto full = FullPath(name);
    context.buffer_path = full ? *full : name;
    // A buffer reached through a symbolic link is the file at the link's
    // end: it is filtered and replaced in its own directory, and the link
    // stays a link.
    if (auto target = FinalLinkTarget(context.buffer_path)) context.buffer_path = *target;
    // Before anything of the buffer is looked at: a run that waited works
    // on what the run before it left. A check run reads no buffer and
    // uses no work file.
    if (!settings.check) {
      SetTemporaryPaths(context);
      // A buffer the user may not write (or whose directory he may not
      // write, where the new one is renamed in) is not replaced behind his
      // back: the run stops before it writes anything, its lock included.
      if (FileExists(context.buffer_path) && !MayRead(context.buffer_path)) {
        ReportStop(context, kMsgCannotOpen, context.buffer_path.c_str());
      }
      if (!settings.keep && FileExists(context.buffer_path) &&
          (!MayWrite(context.buffer_path) || !MayWrite(DirectoryOrCurrent(context.buffer_path)))) {
        ReportStop(context, kMsgRenameFailed, context.buffer_path.c_str());
      }
      LockRun(context);
      FinishEarlierCommit(context);
    }
    auto info = GetFileInfo(context.buffer_path);
    context.buffer_time = info ? info->time : 0;
  }

  LoadPatterns(PatternParsingOf(context), *context.pattern_files, settings.check && !settings.quiet,
               context.abort_requested, context.patterns);
  BuildConditionIndex(context);
  if (settings.checkdisc || settings.init || context.patterns.address_book_needed) {
    ReadHostDatabases(context);
  }

  if (settings.check) {
    // A check run takes no lock: its staging directory is its own.
    const HostValues& host = context.host;
    context.staging.SetDirectory((host.temp_directory_given ? host.temp_directory : host.autoexec_directory) +
                                 CheckStagingName() + "/");
    if (settings.init) CreateConfiguredBoards(context);
    CommitEffects(context);
  } else {
    if (!context.input.Open(context.buffer_path, File::Mode::kRead)) {
      ReportStop(context, kMsgCannotOpen, context.buffer_path.c_str());
    }
    // From here on no action reaches the buffer, and the result goes
    // nowhere near it or a file of the run.
    ProtectFile(context.buffer_path);
    if (settings.keep && settings.keep_file && IsProtectedFile(*settings.keep_file)) {
      ReportStop(context, kMsgCannotOpen, settings.keep_file->c_str());
    }
    context.buffer_size = context.input.Size();
    if (context.buffer_size < 0) {
      context.buffer_size = 0;
      ReportStop(context, kMsgSeekError);
    }

    if (settings.verbose) {
      context.report_stream = nullptr;  // the detailed report goes to the screen
    } else if (settings.report_board) {
      if (!OpenWorkFile(context, context.report_work, context.host.swktmp_path, File::Mode::kReadWrite)) {
        ReportStop(context, kMsgCannotOpen, context.host.swktmp_path.c_str());
      }
      context.report_stream = &context.report_work;
      StartReportWork(context);
    }

    if (!OpenWorkFile(context, context.output, context.host.swkout_path, File::Mode::kWrite)) {
      ReportStop(context, kMsgCannotOpen, context.host.swkout_path.c_str());
    }
    context.output.WriteBehind();

    if (settings.init) CreateConfiguredBoards(context);
    ProcessMessages(context);
    if (settings.probelauf) ListProbeTotals(context);
    context.current_message_id.clear();
    ShowProgress(context, false, true);
    WriteReports(context);
    AppendBufferTail(context, !settings.keep);

    context.input.Close();
    // A flush or close that fails would put a cut-off result in place of
    // the buffer.
    if (!context.output.Close()) ReportStop(context, kMsgWriteError, context.host.swkout_path.c_str());
    if (settings.report_board) {
      context.report_work.Close();
      context.report_stream = nullptr;
      if (!RemoveWorkFile(context, context.host.swktmp_path)) {
        ReportStop(context, kMsgDeleteFailed, context.host.swktmp_path.c_str());
      }
    }

    // A Ctrl-C after the last message still leaves the buffer as it was.
    if (context.abort_requested) ReportStop(context, kMsgUserAbort);
    if (!settings.keep) {
      ReplaceBuffer(context.buffer_path, context.host.swkout_path, context.work_drive, context,
                    &WriteCommitJournal);
    } else if (settings.keep_file) {
      ReplaceBuffer(*settings.keep_file, context.host.swkout_path, context.work_drive, context,
                    &WriteCommitJournal);
    } else {
      RemoveWorkFile(context, context.host.swkout_path);
    }
    CommitEffects(context);
    context.run_lock.Release();
    context.buffer_lock.Release();
  }

  if (settings.workdir) LeaveWorkDirectory(context);
}
