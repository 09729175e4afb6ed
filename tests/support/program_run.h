// Test support: starts a program as a user or a pipeline would and gives back what it printed
// and how it ended. Arguments reach the program as they are, with no shell between, so no text
// needs quoting; standard input is empty.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace kvdtest {

struct ProgramRun {
  int status = -1;  // the exit status, or -1 when a signal ended the program
  int signal = 0;   // the signal that ended it, or 0
  std::string out, err;
  bool Exited() const { return status >= 0; }
};

struct ProgramOptions {
  std::string folder;                    // the program's current directory; empty: the test's own
  std::vector<std::string> environment;  // "NAME=value" entries set on top of the test's environment
  unsigned timeoutSeconds = 0;           // a program still running then is ended by SIGALRM; 0: none
  unsigned long fileSizeLimit = 0;       // the largest file the program may write, in bytes; 0: none
  // Called with the program's process id once it is started, before it is waited for (to signal
  // it, or to watch its files).
  std::function<void(pid_t)> whileRunning;
};

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const ProgramOptions& options = {});

// The kvdexp program of this build; it finds the plug-in beside itself.
ProgramRun RunKvdexp(const std::vector<std::string>& arguments, const ProgramOptions& options = {});
// The same, started in folder.
ProgramRun RunKvdexpIn(const std::string& folder, const std::vector<std::string>& arguments);

}  // namespace kvdtest
