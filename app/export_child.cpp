#include "app/export_child.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <set>

#include "app/crash_site.h"
#include "app/plugin_folder.h"
#include "io/atomic_file.h"
#include "plugin/resource.h"
#include "scene/scene_loader.h"

#ifdef KVDEXP_SANITIZED
#include <sanitizer/lsan_interface.h>
#endif

namespace {

namespace fs = std::filesystem;

// One page shared by the parent and the child: what the child tells the parent while it runs.
struct ChildWatch {
  std::atomic<int> stage{static_cast<int>(RunStage::kPreparing)};
  std::atomic<bool> filesWritten{false};
  std::atomic<long long> readStarted{0};  // CLOCK_MONOTONIC nanoseconds while a scene is read, else 0
  std::atomic<int> crashSignal{0};        // the first signal of a crash, before any the crash led to
  std::atomic<bool> answered{false};      // the child has named where its stack is, as asked
  std::atomic<int> endStatus{-1};         // the run's status once the child has nothing left to do
  char library[64] = {};                  // where the crash, or the stack as asked, was
};
static_assert(std::atomic<long long>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

ChildWatch* childWatch = nullptr;  // in the child only

// Sent by the parent to the child's main thread before it stops the child for a limit: the
// child names the library its stack is in.
constexpr int kWhereSignal = SIGUSR1;

long long Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// ---- The child's side.

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP};
struct sigaction previousAction[NSIG];

extern "C" void onCrash(int signal, siginfo_t* info, void* context) {
  int none = 0;
  if (childWatch->crashSignal.compare_exchange_strong(none, signal))
    NameLibraryOfStack(context, childWatch->library, sizeof childWatch->library);
  // The crash goes on as it would have without this handler: to the sanitizers' report, or to
  // the signal's default action. A fault happens again on return; a signal that was sent, as
  // abort sends its own, is sent again and waits until the handler returns.
  sigaction(signal, &previousAction[signal], nullptr);
  if (info->si_code <= 0) raise(signal);
}

extern "C" void onWhere(int, siginfo_t*, void* context) {
  NameLibraryOfStack(context, childWatch->library, sizeof childWatch->library);
  childWatch->answered.store(true);
}

void WatchOverTheChild(ChildWatch* watch) {
  childWatch = watch;
  NoteLoadedLibraries();
  // Assimp's library is opened when a scene needs it: a crash in it is named as one there.
  scene::OnAssimpOpened(&NoteLoadedLibraries);
  // A stack overflow is handled on a stack of its own, unless one is there (the sanitizers').
  stack_t existing{};
  if (sigaltstack(nullptr, &existing) == 0 && (existing.ss_flags & SS_DISABLE)) {
    static char alternate[256 * 1024];
    stack_t own{};
    own.ss_sp = alternate;
    own.ss_size = sizeof alternate;
    sigaltstack(&own, nullptr);
  }
  struct sigaction action {};
  action.sa_sigaction = onCrash;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : kCrashSignals) sigaction(signal, &action, &previousAction[signal]);
  struct sigaction where {};
  where.sa_sigaction = onWhere;
  where.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigemptyset(&where.sa_mask);
  sigaction(kWhereSignal, &where, nullptr);
}

// The child's end, once the run is over: its files are in place or it wrote none. The parent is
// told the status and ends the command at once, while the kernel takes this process's memory back,
// which for a large scene takes it tens of milliseconds. What the parent would otherwise do after
// the child goes is done first: the run's private folders are removed, and the standard streams
// are closed, so that whoever reads the command's output sees its end when the command ends.
[[noreturn]] void EndTheChild(int status, pid_t parent) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
#ifdef KVDEXP_SANITIZED
  // The leak check the sanitizers make at the exit, made while the parent still waits: a leak
  // ends the process here, with the report, as it would have at the exit.
  __lsan_do_leak_check();
#endif
  RemovePrivateFolders();
  for (int fd = 0; fd <= 2; ++fd) close(fd);
  childWatch->endStatus.store(status);
  kill(parent, SIGCHLD);
  _exit(status);
}

// ---- The parent's side.

std::string SignalName(int signal) {
  if (const char* name = sigabbrev_np(signal)) return std::string("SIG") + name;
  return "signal " + std::to_string(signal);
}

std::string SizeText(std::uint64_t bytes) {
  const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0 || std::fabs(value - std::round(value)) < 0.05)
    std::snprintf(text, sizeof text, "%.0f %s", value, units[unit]);
  else
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

std::uint64_t HalfOfTheMachine() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 2;
}

// The child's memory of its own: resident pages that are not a file's (the files it maps, such as
// its input, can be dropped and read again; what it allocated can only go to swap).
std::uint64_t OwnMemory(pid_t child) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(child));
  std::FILE* file = std::fopen(path, "r");
  if (!file) return 0;
  unsigned long long size = 0, resident = 0, shared = 0;
  const int got = std::fscanf(file, "%llu %llu %llu", &size, &resident, &shared);
  std::fclose(file);
  if (got != 3 || shared > resident) return 0;
  return (resident - shared) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

enum class StoppedFor { kNothing, kMemory, kTime };

std::string StageText(RunStage stage) {
  switch (stage) {
    case RunStage::kReading:
      return "reading the scene";
    case RunStage::kExporting:
      return "the export";
    case RunStage::kPreparing:
    case RunStage::kFinishing:
    case RunStage::kEnded:
      break;
  }
  return "the run";
}

bool IsCrash(int signal) {
  for (int crash : kCrashSignals)
    if (signal == crash) return true;
  return signal == SIGXCPU;
}

// The folders where the run writes: its temporaries are beside its targets, links followed.
std::set<std::string> TargetFolders(const ExportRequest& request) {
  std::vector<std::string> targets = {request.modelPath, request.reportPath, request.depfilePath,
                                      request.settingsPath};
  if (const std::string* bonePath = GivenPath(request.choices, IDC_BONE_PATH)) targets.push_back(*bonePath);
  std::set<std::string> folders;
  for (const std::string& target : targets) {
    if (target.empty()) continue;
    for (const std::string& path : {AbsolutePath(target), ResolveWriteTarget(AbsolutePath(target))}) {
      const std::string folder = fs::path(path).parent_path().string();
      folders.insert(folder.empty() ? "." : folder);
    }
  }
  return folders;
}

// What a child that ended without cleaning up left: its temporary files beside the targets and
// its private folders. The child is gone by now, so these are its leftovers (or those of runs
// killed before it, which the next run would remove all the same).
void RemoveLeftovers(const ExportRequest& request) {
  for (const std::string& folder : TargetFolders(request)) RemoveStaleTemporaries(folder);
  std::error_code failed;
  const fs::path base = fs::temp_directory_path(failed);
  if (!failed) RemoveStalePrivateFolders(base.string());
}

struct Ending {
  int raw = 0;  // as waitpid gives it
  bool toldByTheChild = false;  // the child gave its status at its end and goes on its own
  StoppedFor stoppedFor = StoppedFor::kNothing;
  RunStage stage = RunStage::kPreparing;  // what the child was doing when it was stopped
};

// Asks the child where its stack is, waits a moment for the answer, and stops it.
void Stop(pid_t child, const ChildWatch& watch) {
  if (syscall(SYS_tgkill, child, child, kWhereSignal) == 0) {
    const long long giveUp = Now() + 200000000LL;
    while (!watch.answered.load() && Now() < giveUp) usleep(2000);
  }
  kill(child, SIGKILL);
}

// Waits for the child, passing the interrupts on and watching its limits. The signals of
// handled are blocked in this thread.
Ending WaitFor(pid_t child, const ChildWatch& watch, const ChildLimits& limits, const sigset_t& handled) {
  Ending ending;
  const std::uint64_t maxMemory = limits.maxMemory ? limits.maxMemory : HalfOfTheMachine();
  const long long readTimeout = static_cast<long long>(limits.readTimeout * 1e9);
  for (;;) {
    timespec tick{0, 20000000};
    siginfo_t info{};
    const int got = sigtimedwait(&handled, &info, &tick);
    if (got == SIGINT || got == SIGTERM) kill(child, got);
    const pid_t ended = waitpid(child, &ending.raw, WNOHANG);
    if (ended == child) return ending;
    if (ended < 0 && errno != EINTR) {
      ending.raw = kExitFailed << 8;
      return ending;
    }
    if (ending.stoppedFor != StoppedFor::kNothing) continue;
    if (const int status = watch.endStatus.load(); status >= 0) {
      ending.raw = (status & 0xff) << 8;
      ending.toldByTheChild = true;
      return ending;
    }
    const auto stage = static_cast<RunStage>(watch.stage.load());
    const long long readStarted = watch.readStarted.load();
    if (readTimeout > 0 && readStarted != 0 && Now() - readStarted > readTimeout)
      ending.stoppedFor = StoppedFor::kTime;
    else if (maxMemory > 0 && OwnMemory(child) > maxMemory)
      ending.stoppedFor = StoppedFor::kMemory;
    if (ending.stoppedFor == StoppedFor::kNothing) continue;
    ending.stage = stage;
    Stop(child, watch);
  }
}

// The parent's one line for a child that died, and the run's status.
int SpeakForTheChild(const ExportRequest& request, const ChildLimits& limits, const Ending& ending,
                     const ChildWatch& watch) {
  const int signal = WTERMSIG(ending.raw);
  const std::string library(watch.library, strnlen(watch.library, sizeof watch.library));
  const std::string inside = library.empty() ? "" : " inside " + library;
  const std::string after =
      watch.filesWritten.load() ? "; the files written before it are in place" : "; no file written";
  if (ending.stoppedFor == StoppedFor::kMemory) {
    const std::uint64_t maxMemory = limits.maxMemory ? limits.maxMemory : HalfOfTheMachine();
    PrintError(request.scenePath + ": " + StageText(ending.stage) + inside +
               " took more memory than the limit of " + SizeText(maxMemory) + " (--max-memory)" + after);
    return kExitFailed;
  }
  if (ending.stoppedFor == StoppedFor::kTime) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", limits.readTimeout);
    PrintError(request.scenePath + ": " + StageText(ending.stage) + inside + " took longer than " + seconds +
               " s (--read-timeout)" + after);
    return kExitFailed;
  }
  const auto stage = static_cast<RunStage>(watch.stage.load());
  // A crash the sanitizers report ends in their abort; the signal that started it is the one
  // to tell.
  const int crash = watch.crashSignal.load() ? watch.crashSignal.load() : signal;
  // After the run, at the process's exit: the sanitizers' leak report ends so, and the files are
  // as the run left them.
  if (stage == RunStage::kEnded) {
    PrintError(request.scenePath + ": the export's process crashed at its exit, after the run (" +
               SignalName(crash) + ")");
    return kExitFailed;
  }
  if (IsCrash(crash)) {
    PrintError(request.scenePath + ": " + StageText(stage) + " crashed" + inside + " (" + SignalName(crash) +
               ")" + after);
    return kExitFailed;
  }
  if (signal == SIGKILL) {
    PrintError(request.scenePath + ": " + StageText(stage) + " was killed (SIGKILL)" + after);
    return kExitFailed;
  }
  if (signal == SIGINT || signal == SIGTERM) return 128 + signal;
  // Any other signal (a closed pipe, a hang-up) ends this process as it ended the child, as it
  // ended the run before the export had a process of its own.
  std::signal(signal, SIG_DFL);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, signal);
  pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
  raise(signal);
  return 128 + signal;
}

}  // namespace

void AddChildLimitOptions(CLI::App* command, ChildLimits& limits) {
  const CLI::Validator size(
      [](std::string& text) {
        return ParseMemorySize(text) ? std::string() : "must be a size such as 512M, 4G or 1.5G";
      },
      "");
  command
      ->add_option_function<std::string>(
          "--max-memory", [&limits](const std::string& text) { limits.maxMemory = ParseMemorySize(text); },
          "stop the export with an error once its memory passes SIZE, in K, M, G or T (default: half the "
          "machine's, " +
              SizeText(HalfOfTheMachine()) + ")")
      ->check(size)
      ->type_name("SIZE")
      ->group("Limits");
  const CLI::Validator seconds(
      [](std::string& text) {
        double value = 0;
        if (!CLI::detail::lexical_cast(text, value) || !(value > 0) || value > 1e9)
          return std::string("must be a positive number of seconds");
        return std::string();
      },
      "");
  command
      ->add_option("--read-timeout", limits.readTimeout,
                   "stop the export with an error when reading the scene takes longer than SECONDS (default: "
                   "no limit)")
      ->check(seconds)
      ->type_name("SECONDS")
      ->group("Limits");
}

std::uint64_t ParseMemorySize(const std::string& text) {
  std::size_t end = 0;
  double value = 0;
  try {
    value = std::stod(text, &end);
  } catch (const std::exception&) {
    return 0;
  }
  std::string unit = text.substr(end);
  for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (unit.size() > 1 && unit.back() == 'B') unit.pop_back();
  if (unit.size() > 1 && unit.back() == 'I') unit.pop_back();
  static const std::string kUnits = "KMGT";
  double scale = 1;
  if (unit == "B" || unit.empty()) {
    scale = 1;
  } else if (unit.size() == 1 && kUnits.find(unit[0]) != std::string::npos) {
    scale = std::pow(1024.0, static_cast<double>(kUnits.find(unit[0]) + 1));
  } else {
    return 0;
  }
  const double bytes = value * scale;
  if (!(bytes >= 1) || bytes > 1e18) return 0;
  return static_cast<std::uint64_t>(bytes);
}

int RunExportInChild(const ExportRequest& request, const ChildLimits& limits,
                     const std::function<int()>& exportRun) {
  void* page = mmap(nullptr, sizeof(ChildWatch), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return exportRun();  // the export runs all the same, only unwatched
  ChildWatch* watch = new (page) ChildWatch;
  // The interrupts wait for the parent's loop from before the child exists, so that none is lost
  // between; the child gets its own handlers back.
  sigset_t handled, previous;
  sigemptyset(&handled);
  sigaddset(&handled, SIGINT);
  sigaddset(&handled, SIGTERM);
  sigaddset(&handled, SIGCHLD);
  pthread_sigmask(SIG_BLOCK, &handled, &previous);
  std::cout.flush();
  std::fflush(nullptr);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    // A parent killed outright takes the child with it, as the run was killed before.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(kExitFailed);
    WatchOverTheChild(watch);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    const int status = exportRun();
    MarkRunStage(RunStage::kEnded);
    EndTheChild(status, parent);
  }
  if (child < 0) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    munmap(page, sizeof(ChildWatch));
    return exportRun();
  }
  const Ending ending = WaitFor(child, *watch, limits, handled);
  if (!ending.toldByTheChild) RemoveLeftovers(request);
  int status = WIFEXITED(ending.raw) ? WEXITSTATUS(ending.raw) : kExitFailed;
  if (WIFSIGNALED(ending.raw)) status = SpeakForTheChild(request, limits, ending, *watch);
  munmap(page, sizeof(ChildWatch));
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return status;
}

void MarkRunStage(RunStage stage) {
  if (!childWatch) return;
  childWatch->readStarted.store(stage == RunStage::kReading ? Now() : 0);
  childWatch->stage.store(static_cast<int>(stage));
  // The plug-in and what it loads are known by now.
  if (stage == RunStage::kExporting) NoteLoadedLibraries();
}

void MarkFilesWritten() {
  if (childWatch) childWatch->filesWritten.store(true);
}
