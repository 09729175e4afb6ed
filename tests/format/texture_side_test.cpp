// The side of the square image a texture becomes.
#include "format/texture_side.h"

#include <gtest/gtest.h>

namespace {

struct SideCase {
  int w, h, side;
};

// The rows agree with rounding both sides down to a power of two, averaging, rounding down again
// and clamping to 8..512: 640x480 gives 512 and 256, mean 384, hence 256.
const SideCase kSideCases[] = {
    {256, 256, 256}, {300, 200, 128}, {640, 480, 256}, {512, 256, 256}, {64, 1024, 512}, {1024, 1024, 512},
    {2048, 16, 512}, {4, 4, 8},       {1, 1, 8},       {0, 0, 8},       {0, 64, 32},     {-5, 3, 8},
};

TEST(TextureSide, FollowsTheSquarePowerOfTwoRule) {
  for (const auto& c : kSideCases) EXPECT_EQ(textureSide(c.w, c.h), c.side) << c.w << "x" << c.h;
}

}  // namespace
