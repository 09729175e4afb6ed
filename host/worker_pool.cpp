// The worker pool: a queue under one lock, count - 1 threads started at the first piece of work,
// and waits that take queued work themselves.
#include "host/worker_pool.h"

#include <pthread.h>

#include <algorithm>
#include <csignal>
#include <condition_variable>
#include <deque>
#include <mutex>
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

  StatePtr Submit(std::function<void()> work) {
    auto state = std::make_shared<Task::State>();
    state->work = std::move(work);
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (threadCount > 1) {
        StartThreads();
        queue.push_back(state);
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
  // Workers start with every signal blocked, so that a signal meant for the process (an interrupt,
  // a termination) reaches the thread that runs the host, where the program handles and defers it.
  void StartThreads() {
    if (static_cast<int>(threads.size()) >= threadCount - 1) return;
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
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
      wake.wait(lock, [this] { return stopping || !queue.empty(); });
      if (stopping && queue.empty()) return;
      StatePtr next = queue.front();
      queue.pop_front();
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
  std::vector<std::thread> threads;
  int threadCount = DefaultThreadCount();
  bool stopping = false;
};

Pool& pool() {
  static Pool shared;
  return shared;
}

}  // namespace

int DefaultThreadCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores, 1u, 4u));
}

void SetThreadCount(int count) { pool().Resize(count); }
int ThreadCount() { return pool().Count(); }

bool Task::Done() const { return !state || pool().Done(state); }
void Task::Wait() {
  if (state) pool().Wait(state);
}

Task Submit(std::function<void()> work) { return Task(pool().Submit(std::move(work))); }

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
