// The Probelauf seam: the one place that decides whether a write, a
// rename, a removal, a new directory or a child start really happens.
//
// While a dry run is active, every file the program creates, writes,
// renames or removes outside its private directory is given a shadow in
// that directory instead (copy on write: a file opened to append or update
// starts as a copy of the real one), and every later read, look-up or
// listing of that path sees the shadow. A removed file is only marked as
// gone; a new directory is only noted; a child program is not started.
// So the run goes through all its own code and sees its own effects, while
// every real file keeps its bytes and times. The private directory is
// removed when the dry run ends (also at exit).
//
// The routines take host paths as ResolvePath formed them; they are the
// callees of platform/fs and platform/file only.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Starts the dry run: makes the private directory below $TMPDIR (or /tmp).
// False when it cannot be made.
bool StartDryRun();
// Removes the private directory with everything in it.
void EndDryRun();
bool DryRunActive();

enum class DryAccess {
  kRead,     // look at the file as it is now
  kWrite,    // create or truncate
  kModify,   // keep the content: append or update
};

// The host path to use in place of `host`: the path itself when no dry run
// is active or the path lies in the private directory; the shadow when the
// run has written the file; none when the run removed it (or, for kWrite
// and kModify, when the real run could not write it). errno is set when
// none is returned.
std::optional<std::string> DryRunPath(const std::string& host, DryAccess access);

// The effects on the private picture of the file system; each returns what
// the real call would have returned, as far as it can be told.
bool DryRunRename(const std::string& from, const std::string& to);
bool DryRunRemove(const std::string& host);

// What the run changed in a directory: names it wrote (with the shadow to
// look at) and names it removed (shadow empty).
struct DryRunEntry {
  std::string name;
  std::string shadow;
};
std::vector<DryRunEntry> DryRunEntriesIn(const std::string& host_directory);

// The code a child start would have given when it cannot even be started
// (0x300 + errno as StartChild reports it), or 0 when it would start.
unsigned DryRunStartFailure(const std::string& program);
