// Arrays sized without being written, and the large blocks they leave kept for the next.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/release_memory.h"
#include "host/unfilled_allocator.h"

namespace {

using Words = std::vector<std::uint32_t, UnfilledAllocator<std::uint32_t>>;

TEST(UnfilledArray, ALargeArrayTakesTheBlockOfOneGivenBackAsItWas) {
  unfilled::ReleaseKept();
  constexpr std::size_t kWords = std::size_t{4} << 20;  // 16 MiB
  Words first;
  first.resize(kWords);
  first.front() = 0x12345678u;
  first.back() = 0x9abcdef0u;
  const std::uint32_t* const block = first.data();
  ReleaseMemory(first);

  // A smaller large array gets the kept block, neither cleared nor written by resize.
  Words second;
  second.resize(kWords - 1000);
  EXPECT_EQ(second.data(), block);
  EXPECT_EQ(second.front(), 0x12345678u);
  // Elements made with a value are written as in any array.
  second.assign(10, 7u);
  EXPECT_EQ(second.front(), 7u);

  // One larger than any kept block gets a block of its own.
  Words larger;
  larger.resize(2 * kWords);
  EXPECT_NE(larger.data(), block);
  ReleaseMemory(second);
  ReleaseMemory(larger);
  unfilled::ReleaseKept();
}

}  // namespace
