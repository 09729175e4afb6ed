#include "tests/support/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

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

constexpr char kPrlimit[] = "/usr/bin/prlimit";

// Ends a program still running after its time with SIGALRM, as an alarm set in it would.
class Watchdog {
 public:
  Watchdog(pid_t child, unsigned seconds) {
    if (seconds == 0) return;
    watcher = std::thread([this, child, seconds] {
      std::unique_lock<std::mutex> lock(mutex);
      if (!stopped.wait_for(lock, std::chrono::seconds(seconds), [this] { return done; })) kill(child, SIGALRM);
    });
  }
  ~Watchdog() { Stop(); }
  // Once the program has ended and before it is reaped.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    stopped.notify_all();
    if (watcher.joinable()) watcher.join();
  }

 private:
  std::mutex mutex;
  std::condition_variable stopped;
  bool done = false;
  std::thread watcher;
};

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const ProgramOptions& options) {
  ProgramRun run;
  // posix_spawn, not fork: a fork copies the page tables of this whole process, which under the
  // sanitizers maps terabytes of shadow memory, for every program a test starts. The output goes
  // to files, so a chatty program cannot fill a pipe.
  std::vector<std::string> argumentTexts;
  // A file size limit is set by prlimit, which then becomes the program (the same process).
  if (options.fileSizeLimit > 0)
    argumentTexts = {kPrlimit, "--fsize=" + std::to_string(options.fileSizeLimit), "--"};
  argumentTexts.push_back(program);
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

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fileno(out), 1);
  posix_spawn_file_actions_adddup2(&actions, fileno(err), 2);
  if (!options.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
  pid_t child = -1;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    run.err = std::string("cannot start ") + program + ": " + std::strerror(spawned);
  } else {
    Watchdog watchdog(child, options.timeoutSeconds);
    if (options.whileRunning) options.whileRunning(child);
    // Waited for without reaping it, so that the watchdog cannot signal another process that
    // took its id.
    siginfo_t ended {};
    while (waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    watchdog.Stop();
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
