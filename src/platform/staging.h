// Staging of a run's outgoing effects: every file a run leaves for QP or
// for later runs (send jobs and their copies, SWKINIT.ZER, once-lists,
// report files) is written into a staging directory of the run's own and
// put in place only when the run commits, after the buffer has been
// replaced. A run that stops discards what it staged, so a stop never
// leaves half of its effects behind and a rerun never repeats them.
//
// The commit is made safe against a kill or a power cut by a journal: the
// list of staged files and their targets, synced, written before the
// buffer is replaced and removed when every file is in place. A journal
// found at the start of the next run is finished (when the buffer it names
// was replaced) or discarded (when it was not).
//
// This is the one seam between a run and its outgoing files: a run that
// must leave nothing behind discards instead of committing. In a dry run
// (platform/dry_run.h) staging steps aside: every write goes to the dry
// run's private picture already, and nothing is committed or finished.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/fs.h"

class Staging {
 public:
  enum class Kind : char {
    kReplace = 'R',   // the staged file replaces the target
    kAppend = 'A',    // starts as a copy of the target: what is written is appended
    kNumbered = 'N',  // a numbered name: never replaces a file; on a clash the next free number
  };

  Staging() = default;
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  // The staging directory (ending with a separator); made on first use,
  // mode 0700, refused when it is not the running user's own directory.
  // Without one (a stage used on its own, outside a run) every file is
  // written in place at once, as in a dry run; a run always sets one.
  void SetDirectory(std::string directory);
  // Removes what an earlier run left in the staging directory.
  void RemoveLeftovers();

  // Opens `file` for writing on a staged file that takes the place of
  // `target` at the commit. A target staged before in this run gets the
  // same staged file again: emptied for kReplace, positioned at its end
  // otherwise. False when the staged file cannot be made, when the target
  // could not be written in place (its directory missing or not writable,
  // a directory or a file not writable under its name) or is protected.
  bool Open(File& file, std::string_view target, Kind kind);
  // Makes `target` as an empty file of the run's own, so that no one else
  // takes its (numbered) name before the commit. False when it exists.
  bool Reserve(std::string_view target);
  // Drops the staged file of `target` (one that could not be written
  // whole): the target stays as it is.
  void Forget(std::string_view target);
  bool Empty() const { return entries_.empty(); }
  // Whether `target` is staged or reserved in this run: a file there is
  // the run's own once it commits, so a numbered name takes the next one.
  bool Holds(std::string_view target) const;

  // Writes the journal: the staged files and, when `replacement` is set,
  // the file that is about to be renamed onto `replaced` (the commit is
  // due only if that rename happened). Synced before it returns.
  bool WriteJournal(std::string_view journal, const std::optional<FileIdentity>& replacement,
                    std::string_view replaced);
  // Puts every staged file in place (non-numbered first, so that a job
  // never names a missing copy), then removes the journal (if any). Returns
  // the target that failed, or none. Each step can be repeated: a commit
  // cut short is finished by FinishPendingCommit.
  std::optional<std::string> Commit(std::string_view journal);
  // Removes every staged file and reservation of the run.
  void Discard();

  enum class Pending { kNone, kFinished, kDiscarded, kFailed, kLeftToTheRealRun };
  // Finishes or discards the commit a journal at `journal` describes. A dry
  // run touches neither: a commit that is due is left to the real run
  // (kLeftToTheRealRun), one that is not is as good as none.
  static Pending FinishPendingCommit(std::string_view journal);

  struct Entry {
    Kind kind;
    std::string staged;  // host paths
    std::string target;
  };

 private:
  bool EnsureDirectory();

  std::string directory_;
  bool directory_made_ = false;
  int counter_ = 0;
  std::vector<Entry> entries_;
  std::vector<std::string> reserved_;
};
