// The main heap's fresh pages faulted in on a worker while one thread reads a scene file through a
// library that allocates as it goes (Assimp's ReadFile): the reading thread would otherwise take
// a trap into the kernel and have a page cleared for each page it touches first, about a third of
// an FBX file's reading, with the other cores idle until the scene is there.
#pragma once

#include <atomic>
#include <optional>

#include "host/worker_pool.h"

// While the object lives, the main heap grows in steps of kStep and a worker has the kernel map
// each step's pages as the heap's break moves past them, ahead of their first use. The pages are
// only mapped, never written, so what the heap holds is never touched. With one thread, or a
// kernel that cannot populate a range (before Linux 5.14), nothing is done. Made on the host's
// thread, outside the pool: a worker that waited for it would wait for work only another worker
// takes up.
class HeapPrefault {
 public:
  static constexpr long kStep = 8 << 20;
  HeapPrefault();
  ~HeapPrefault();
  HeapPrefault(const HeapPrefault&) = delete;
  HeapPrefault& operator=(const HeapPrefault&) = delete;

 private:
  std::atomic<bool> stop{false};
  std::optional<workers::Task> task;  // waited for before the object goes
};
