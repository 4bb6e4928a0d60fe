// Starting child programs, and this process's own environment and end.
//
// StartChild is the one place where the program creates a process: it
// connects the redirection files to the child's standard handles, adds the
// given entries to the child's environment only, and waits for the child.
// No shell is involved unless the program started is a shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The value of an environment variable of this process; null when unset.
const char* EnvironmentValue(const char* name);

// Ends this process with `status`; the caller has done its clean-up.
[[noreturn]] void EndProcess(int status);

// True when host_path is a regular file that we may execute.
bool IsExecutableFile(const std::string& host_path);

// The running program's process id.
int CurrentProcessId();

// One child to start.
struct ChildStart {
  std::string program;                 // host path of the executable
  std::vector<std::string> arguments;  // argv[1] onwards
  // "NAME=value" texts added to (or replacing in) the child's environment.
  std::vector<std::string> environment_additions;
  // Redirections, "" for none; host paths.
  std::string input;
  std::string output;
  bool output_append = false;
  std::string error;
  bool error_append = false;
};

// Runs the child and waits for it. Result: the exit code 0-255; 0x300 + the
// signal number for a child ended by a signal; 0x300 + errno when the
// program could not be started; 0x600 + errno when a redirection file could
// not be opened. The child starts with the default action for SIGINT and
// SIGQUIT, so that Ctrl-C ends it while the parent only notes the request.
unsigned StartChild(const ChildStart& child);
