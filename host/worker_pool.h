// The host's small bounded pool of worker threads, shared by the scene loaders and the plug-in
// for pure computation that calls no host interface: building meshes, vertex splitting, strips,
// conversion and encoding. Host interfaces stay on the thread that called the plug-in; work is
// gathered from the host first, computed here, and taken up again on the calling thread.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>

namespace workers {

// The threads that compute, the calling thread included: 1 starts no thread at all and every
// piece of work runs where it is handed in.
int DefaultThreadCount();  // the machine's cores, at most 4
void SetThreadCount(int count);
int ThreadCount();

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

Task Submit(std::function<void()> work);

// work(0) to work(count - 1), spread over the pool and the calling thread; returns when all are
// done, with the first exception (by index) thrown again.
void ForEach(std::size_t count, const std::function<void(std::size_t)>& work);

}  // namespace workers
