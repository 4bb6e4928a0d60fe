// The one FilterContext of the program.
#include "run/filter_context.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/fs.h"

// Holds the run's one context and keeps its list of work files: OpenWorkFile adds a path and
// RemoveWorkFile drops it, so that StopRun can delete what is still listed.
FilterContext& TheContext() {
  static FilterContext context;
  return context;
}

unsigned FilterContext::SeedFromClock() { return static_cast<unsigned>(CurrentTime()); }

bool OpenWorkFile(FilterContext& context, File& file, const std::string& path, File::Mode mode) {
  if (!file.Open(path, mode, true)) return false;
  auto& own = context.own_work_files;
  // A path opened again is already listed, so it is noted and protected once.
  if (std::find(own.begin(), own.end(), path) == own.end()) {
    own.push_back(path);
    ProtectFile(path);
  }
  return true;
}

bool RemoveWorkFile(FilterContext& context, const std::string& path) {
  auto& own = context.own_work_files;
  own.erase(std::remove(own.begin(), own.end(), path), own.end());
  return RemoveFile(path);
}

int RandomNumber(FilterContext& context) {
  return static_cast<int>(context.random_generator() % 32768u);
}
