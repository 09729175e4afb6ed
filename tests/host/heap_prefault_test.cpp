// The main heap faulted in ahead of its use: a block the heap hands out is mapped before it is
// first written, and what the heap holds stays as written while the worker maps pages beside it.
#include "host/heap_prefault.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "host/worker_pool.h"

namespace {

bool allResident(const void* block, std::size_t size) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(block) & ~(page - 1);
  const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(block) + size;
  std::vector<unsigned char> resident((last - first + page - 1) / page);
  if (mincore(reinterpret_cast<void*>(first), last - first, resident.data()) != 0) return false;
  for (unsigned char r : resident)
    if (!(r & 1)) return false;
  return true;
}

// Whether the kernel populates a range on request (Linux 5.14 and later).
bool kernelPopulates() {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* area = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return false;
  const bool populated = madvise(area, page, MADV_POPULATE_WRITE) == 0;
  munmap(area, page);
  return populated;
}

TEST(HeapPrefault, MapsTheHeapAheadAndKeepsWhatItHolds) {
#ifdef KVDEXP_SANITIZED
  GTEST_SKIP() << "the sanitizer's allocator keeps no heap at the break";
#endif
  if (!kernelPopulates()) GTEST_SKIP() << "this kernel cannot populate a range";
  const int before = workers::ThreadCount();
  workers::SetThreadCount(2);
  // Blocks of 64 KiB come from the heap at the break, below glibc's threshold for a mapping of
  // their own.
  constexpr std::size_t kBlock = 64 << 10, kBlocks = 256;
  std::vector<unsigned char*> blocks;
  bool mappedAhead = false;
  {
    const HeapPrefault prefault;
    for (std::size_t b = 0; b < kBlocks; ++b) {
      blocks.push_back(static_cast<unsigned char*>(std::malloc(kBlock)));
      std::memset(blocks.back(), static_cast<int>(b), kBlock);
    }
    // Past its first page, which holds the heap's own word before the block.
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    unsigned char* untouched = static_cast<unsigned char*>(std::malloc(kBlock));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(mappedAhead = allResident(untouched + page, kBlock - page)) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::free(untouched);
  }
  EXPECT_TRUE(mappedAhead);
  for (std::size_t b = 0; b < kBlocks; ++b) {
    for (std::size_t i = 0; i < kBlock; i += 509) ASSERT_EQ(blocks[b][i], static_cast<unsigned char>(b)) << b;
    std::free(blocks[b]);
  }
  workers::SetThreadCount(before);
}

}  // namespace
