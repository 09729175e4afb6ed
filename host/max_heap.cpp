// The host's allocator. Blocks come from the C heap; a live-block counter lets tests check that
// every object the plug-in creates is given back exactly once.
#include "host/max_heap.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<long> liveBlocks{0};
}  // namespace

void* MAX_new(std::size_t size) {
  // A zero-byte request still gets a distinct block, as operator new promises.
  void* block = std::malloc(size ? size : 1);
  if (block) liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void MAX_delete(void* block) {
  if (!block) return;
  liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

long MAX_liveBlocks() { return liveBlocks.load(std::memory_order_relaxed); }

void* MaxHeapOperators::operator new(std::size_t size) {
  void* block = MAX_new(size);
  if (!block) throw std::bad_alloc();
  return block;
}

void* MaxHeapOperators::operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return MAX_new(size);
}

void* MaxHeapOperators::operator new[](std::size_t size) {
  void* block = MAX_new(size);
  if (!block) throw std::bad_alloc();
  return block;
}

void MaxHeapOperators::operator delete(void* block) noexcept { MAX_delete(block); }

void MaxHeapOperators::operator delete(void* block, const std::nothrow_t&) noexcept { MAX_delete(block); }

void MaxHeapOperators::operator delete[](void* block) noexcept { MAX_delete(block); }
