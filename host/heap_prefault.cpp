// The main heap faulted in ahead of the thread that grows it (see heap_prefault.h).
#include "host/heap_prefault.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

namespace {

// glibc's own padding of each growth of the main heap.
constexpr int kGlibcTopPad = 128 << 10;
// Pages mapped a call, so that a stop waits for little more than one of them.
constexpr std::uintptr_t kPiece = 1 << 20;

// The heap's break as the kernel holds it: brk with an address below the heap changes nothing
// and returns the break, where glibc's sbrk would read the variable the allocating thread writes.
std::uintptr_t currentBreak() { return static_cast<std::uintptr_t>(syscall(SYS_brk, 0)); }

std::uintptr_t pageUp(std::uintptr_t address) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  return (address + page - 1) & ~(page - 1);
}

void populateBehindBreak(const std::atomic<bool>& stop) {
  std::uintptr_t mapped = pageUp(currentBreak());
  while (!stop.load(std::memory_order_relaxed)) {
    const std::uintptr_t end = pageUp(currentBreak());
    if (end <= mapped) {
      mapped = end;  // the heap was trimmed, or has not grown since
      std::this_thread::sleep_for(std::chrono::microseconds(250));
      continue;
    }
    const std::uintptr_t length = std::min(kPiece, end - mapped);
    if (madvise(reinterpret_cast<void*>(mapped), length, MADV_POPULATE_WRITE) == 0) {
      mapped += length;
      continue;
    }
    // Trimmed meanwhile: on from its new end. Any other failure (a kernel without populate, no
    // memory left for the pages) ends the work, and the pages are faulted in as they are used.
    const std::uintptr_t now = pageUp(currentBreak());
    if (now >= mapped + length) return;
    mapped = now;
  }
}

}  // namespace

HeapPrefault::HeapPrefault() {
  if (workers::ThreadCount() < 2) return;
  mallopt(M_TOP_PAD, kStep);
  task.emplace(workers::SubmitAside([this] { populateBehindBreak(stop); }));
}

HeapPrefault::~HeapPrefault() {
  if (!task) return;
  stop.store(true, std::memory_order_relaxed);
  task->Wait();
  mallopt(M_TOP_PAD, kGlibcTopPad);
}
