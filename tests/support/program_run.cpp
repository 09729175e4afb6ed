#include "tests/support/program_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace kvdtest {

namespace {

// The test's environment with the given entries set, replacing any of the same name.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& entries) {
  std::vector<std::string> result;
  const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& given : entries) replaced = replaced || nameOf(given) == nameOf(entry);
    if (!replaced) result.push_back(entry);
  }
  result.insert(result.end(), entries.begin(), entries.end());
  return result;
}

std::vector<char*> PointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::string ReadAll(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  return text;
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const ProgramOptions& options) {
  ProgramRun run;
  // Everything the child needs is made before the fork: between fork and exec it only calls
  // what is safe there. The output goes to files, so a chatty program cannot fill a pipe.
  std::vector<std::string> argumentTexts = {program};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environmentTexts = EnvironmentWith(options.environment);
  std::vector<char*> argv = PointersTo(argumentTexts);
  std::vector<char*> envp = PointersTo(environmentTexts);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (!out || !err) {
    run.err = std::string("cannot make the output files: ") + std::strerror(errno);
    if (out) std::fclose(out);
    if (err) std::fclose(err);
    return run;
  }
  std::fflush(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    const int input = open("/dev/null", O_RDONLY);
    if (input < 0 || dup2(input, 0) < 0 || dup2(fileno(out), 1) < 0 || dup2(fileno(err), 2) < 0) _exit(126);
    if (!options.folder.empty() && chdir(options.folder.c_str()) != 0) _exit(126);
    if (options.timeoutSeconds > 0) alarm(options.timeoutSeconds);
    const rlimit fileSize{options.fileSizeLimit, options.fileSizeLimit};
    if (options.fileSizeLimit > 0 && setrlimit(RLIMIT_FSIZE, &fileSize) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (child < 0) {
    run.err = std::string("cannot start ") + program + ": " + std::strerror(errno);
  } else {
    if (options.whileRunning) options.whileRunning(child);
    int raw = 0;
    while (waitpid(child, &raw, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) run.signal = WTERMSIG(raw);
    run.out = ReadAll(out);
    run.err = ReadAll(err);
  }
  std::fclose(out);
  std::fclose(err);
  return run;
}

ProgramRun RunKvdexp(const std::vector<std::string>& arguments, const ProgramOptions& options) {
  return RunProgram(KVDEXP_APP_PATH, arguments, options);
}

ProgramRun RunKvdexpIn(const std::string& folder, const std::vector<std::string>& arguments) {
  ProgramOptions options;
  options.folder = folder;
  return RunKvdexp(arguments, options);
}

}  // namespace kvdtest
