// The host allocator counts its live blocks, so that a run can be checked for leaks and double
// releases by the count alone.
#include <gtest/gtest.h>

#include "host/max_heap.h"

namespace {

struct Counted : MaxHeapOperators {
  int payload[4] = {};
};

TEST(MaxHeap, CountsEveryLiveBlock) {
  long before = MAX_liveBlocks();
  void* a = MAX_new(16);
  void* b = MAX_new(0);  // still a block of its own
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(MAX_liveBlocks(), before + 2);
  MAX_delete(a);
  MAX_delete(nullptr);  // releasing nothing changes nothing
  EXPECT_EQ(MAX_liveBlocks(), before + 1);
  MAX_delete(b);
  EXPECT_EQ(MAX_liveBlocks(), before);
}

TEST(MaxHeap, HeapClassesAllocateThroughTheHost) {
  long before = MAX_liveBlocks();
  auto* one = new Counted;
  auto* quiet = new (std::nothrow) Counted;
  auto* many = new Counted[3];
  EXPECT_EQ(MAX_liveBlocks(), before + 3);
  delete one;
  delete quiet;
  delete[] many;
  EXPECT_EQ(MAX_liveBlocks(), before);
}

}  // namespace
