// The host's small bounded pool of worker threads, shared by the scene loaders and the plug-in
// for pure computation that calls no host interface: building meshes, vertex splitting, strips,
// conversion and encoding. Host interfaces stay on the thread that called the plug-in; work is
// gathered from the host first, computed here, and taken up again on the calling thread.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace workers {

// The threads that compute, the calling thread included: 1 starts no thread at all and every
// piece of work runs where it is handed in. The default is the cores this process may run on (its
// CPU affinity, and its control group's CPU quota where one is set), at most kMostUsefulThreads:
// beyond that an export gains nothing measurable and only holds more meshes at once.
constexpr int kMostUsefulThreads = 4;
int DefaultThreadCount();
void SetThreadCount(int count);
int ThreadCount();
// How far ahead of a walk over the scene work is handed to the pool: the meshes the host builds
// ahead of the one asked for, and the meshes the export keeps in flight behind the walk. One for
// each thread, which keeps every thread busy (the benchmark runs no faster with twice as many) and
// holds fewer meshes at once; 0 with one thread, where all work is done as it is asked for.
int LookAhead();

// One piece of work handed to the pool. Waiting for it runs queued work on the waiting thread
// meanwhile, so a wait never idles while work is queued; what the work threw is thrown there.
class Task {
 public:
  bool Done() const;
  void Wait();

  struct State;
  explicit Task(std::shared_ptr<State> state) : state(std::move(state)) {}

 private:
  std::shared_ptr<State> state;
};

// The cores a CPU quota allows: the text of a cgroup v2 "cpu.max" ("200000 100000", or "max 100000"
// for none) or the two numbers of cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us (-1 for
// none), rounded up to whole cores; nothing when no quota is set or the text is not one.
std::optional<int> QuotaCores(const std::string& cpuMax);
std::optional<int> QuotaCores(long long quota, long long period);

Task Submit(std::function<void()> work);
// Work for the worker threads alone: a wait never takes it up, so that a long piece (a texture's
// image) does not hold up the thread that waits for work of its own. A free worker takes it before
// the work Submit hands in; with one thread it runs here and now.
Task SubmitAside(std::function<void()> work);

// work(0) to work(count - 1), spread over the pool and the calling thread; returns when all are
// done, with the first exception (by index) thrown again.
void ForEach(std::size_t count, const std::function<void(std::size_t)>& work);

}  // namespace workers
