// The worker pool: a queue under one lock, count - 1 threads started at the first piece of work,
// and waits that take queued work themselves.
#include "host/worker_pool.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace workers {

struct Task::State {
  std::function<void()> work;
  std::exception_ptr error;
  bool done = false;
};

namespace {

using StatePtr = std::shared_ptr<Task::State>;

class Pool {
 public:
  ~Pool() { Stop(); }

  void Resize(int count) {
    Stop();
    std::lock_guard<std::mutex> lock(mutex);
    threadCount = std::max(1, count);
  }

  int Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return threadCount;
  }

  StatePtr Submit(std::function<void()> work, bool setAside = false) {
    auto state = std::make_shared<Task::State>();
    state->work = std::move(work);
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (threadCount > 1) {
        StartThreads();
        (setAside ? aside : queue).push_back(state);
        wake.notify_one();
        return state;
      }
    }
    Run(*state);  // no threads: the work runs here and now
    return state;
  }

  void Wait(const StatePtr& state) {
    std::unique_lock<std::mutex> lock(mutex);
    while (!state->done) {
      if (!queue.empty()) {
        StatePtr next = queue.front();
        queue.pop_front();
        lock.unlock();
        Run(*next);
        lock.lock();
        continue;
      }
      finished.wait(lock);
    }
    if (state->error) std::rethrow_exception(state->error);
  }

  bool Done(const StatePtr& state) {
    std::lock_guard<std::mutex> lock(mutex);
    return state->done;
  }

 private:
  // Workers start with the signals meant for the process blocked (an interrupt, a termination, a
  // closed pipe), so that they reach the thread that runs the host, where the program handles and
  // defers them. A fault is the thread's own and stays open: a crash on a worker is handled on the
  // worker, where its stack tells which library it happened in.
  void StartThreads() {
    if (static_cast<int>(threads.size()) >= threadCount - 1) return;
    sigset_t blocked, previous;
    sigfillset(&blocked);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&blocked, fault);
    pthread_sigmask(SIG_SETMASK, &blocked, &previous);
    try {
      while (static_cast<int>(threads.size()) < threadCount - 1) threads.emplace_back([this] { Serve(); });
    } catch (...) {
      pthread_sigmask(SIG_SETMASK, &previous, nullptr);
      throw;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }

  void Serve() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return stopping || !queue.empty() || !aside.empty(); });
      if (stopping && queue.empty() && aside.empty()) return;
      // Work set aside goes first: it is the one piece no waiting thread can take up, so started
      // late it would be left alone at the end, with every other thread done and waiting for it.
      std::deque<StatePtr>& from = aside.empty() ? queue : aside;
      StatePtr next = from.front();
      from.pop_front();
      lock.unlock();
      Run(*next);
      lock.lock();
    }
  }

  void Run(Task::State& state) {
    try {
      state.work();
    } catch (...) {
      state.error = std::current_exception();
    }
    state.work = nullptr;  // what the work held goes now, not when the last handle does
    std::lock_guard<std::mutex> lock(mutex);
    state.done = true;
    finished.notify_all();
  }

  void Stop() {
    std::vector<std::thread> stopped;
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
      stopped.swap(threads);
      wake.notify_all();
    }
    for (std::thread& t : stopped) t.join();
    std::lock_guard<std::mutex> lock(mutex);
    stopping = false;
  }

  std::mutex mutex;
  std::condition_variable wake;      // work was queued, or the pool stops
  std::condition_variable finished;  // a piece of work is done
  std::deque<StatePtr> queue;
  std::deque<StatePtr> aside;  // for the worker threads alone
  std::vector<std::thread> threads;
  int threadCount = DefaultThreadCount();
  bool stopping = false;
};

Pool& pool() {
  static Pool shared;
  return shared;
}

}  // namespace

namespace {

// The CPUs the process may run on; nothing when the system does not say.
std::optional<int> affinityCores() {
  for (int size = 1024; size <= 1 << 16; size *= 4) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (!set) return std::nullopt;
    const std::size_t bytes = CPU_ALLOC_SIZE(size);
    const bool known = sched_getaffinity(0, bytes, set) == 0;
    const int count = known ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (known) return count > 0 ? std::optional<int>(count) : std::nullopt;
    if (errno != EINVAL) return std::nullopt;  // EINVAL: the set was too small for the system's CPUs
  }
  return std::nullopt;
}

std::optional<std::string> fileText(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<int> smaller(std::optional<int> a, std::optional<int> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

std::vector<std::string> splitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// One mounted control-group hierarchy: where it is mounted, and which group its root is.
struct CgroupMount {
  std::string point;
  std::string root;
};

// The quota of the process's group and of every group above it, up to the mount's root: the
// smallest one is the one that holds.
template <typename ReadQuota>
std::optional<int> quotaAlongPath(const CgroupMount& mount, const std::string& group, const ReadQuota& read) {
  std::string below = group;
  if (mount.root != "/") {
    // A group outside the mount's root (another namespace's) is seen as the root itself.
    below = group.compare(0, mount.root.size(), mount.root) == 0 ? group.substr(mount.root.size()) : "";
  }
  std::optional<int> cores;
  std::string folder = mount.point + (below == "/" ? "" : below);
  for (;;) {
    cores = smaller(cores, read(folder));
    if (folder.size() <= mount.point.size()) break;
    const std::size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos || slash < mount.point.size()) break;
    folder.resize(slash);
  }
  return cores;
}

// The CPU quota of the process's control group (v2, or v1's cpu controller), in cores.
std::optional<int> cgroupQuotaCores() {
  const std::optional<std::string> groups = fileText("/proc/self/cgroup");
  const std::optional<std::string> mounts = fileText("/proc/self/mountinfo");
  if (!groups || !mounts) return std::nullopt;
  std::optional<std::string> v2Group, v1Group;
  for (const std::string& line : splitAt(*groups, '\n')) {
    const std::size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (line.compare(0, first, "0") == 0 && controllers.empty()) v2Group = path;
    for (const std::string& controller : splitAt(controllers, ','))
      if (controller == "cpu") v1Group = path;
  }
  std::optional<int> cores;
  for (const std::string& line : splitAt(*mounts, '\n')) {
    // id parent device root point options [optional fields] - type source super-options
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    const std::vector<std::string> head = splitAt(line.substr(0, dash), ' ');
    const std::vector<std::string> tail = splitAt(line.substr(dash + 3), ' ');
    if (head.size() < 5 || tail.size() < 3) continue;
    const CgroupMount mount{head[4], head[3]};
    if (tail[0] == "cgroup2" && v2Group) {
      cores = smaller(cores, quotaAlongPath(mount, *v2Group, [](const std::string& folder) {
                        const std::optional<std::string> text = fileText(folder + "/cpu.max");
                        return text ? QuotaCores(*text) : std::nullopt;
                      }));
    } else if (tail[0] == "cgroup" && v1Group) {
      const std::vector<std::string> options = splitAt(tail[2], ',');
      if (std::find(options.begin(), options.end(), "cpu") == options.end()) continue;
      cores = smaller(cores, quotaAlongPath(mount, *v1Group, [](const std::string& folder) {
                        long long quota = 0, period = 0;
                        std::ifstream quotaFile(folder + "/cpu.cfs_quota_us"), periodFile(folder + "/cpu.cfs_period_us");
                        if (!(quotaFile >> quota) || !(periodFile >> period)) return std::optional<int>();
                        return QuotaCores(quota, period);
                      }));
    }
  }
  return cores;
}

}  // namespace

std::optional<int> QuotaCores(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  return static_cast<int>(std::min<long long>((quota + period - 1) / period, 1 << 20));
}

std::optional<int> QuotaCores(const std::string& cpuMax) {
  std::istringstream in(cpuMax);
  std::string quota;
  long long period = 0;
  if (!(in >> quota >> period) || quota == "max") return std::nullopt;
  try {
    std::size_t used = 0;
    const long long value = std::stoll(quota, &used);
    if (used != quota.size()) return std::nullopt;
    return QuotaCores(value, period);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

int DefaultThreadCount() {
  std::optional<int> cores = smaller(affinityCores(), cgroupQuotaCores());
  if (!cores) cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(*cores, 1, kMostUsefulThreads);
}

void SetThreadCount(int count) { pool().Resize(count); }
int ThreadCount() { return pool().Count(); }
int LookAhead() { return ThreadCount() > 1 ? ThreadCount() : 0; }

bool Task::Done() const { return !state || pool().Done(state); }
void Task::Wait() {
  if (state) pool().Wait(state);
}

Task Submit(std::function<void()> work) { return Task(pool().Submit(std::move(work))); }
Task SubmitAside(std::function<void()> work) { return Task(pool().Submit(std::move(work), true)); }

void ForEach(std::size_t count, const std::function<void(std::size_t)>& work) {
  if (count == 0) return;
  if (count == 1 || ThreadCount() == 1) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::vector<Task> tasks;
  tasks.reserve(count);
  for (std::size_t i = 0; i < count; ++i) tasks.push_back(Submit([&work, i] { work(i); }));
  std::exception_ptr first;
  for (Task& task : tasks) {
    try {
      task.Wait();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace workers
