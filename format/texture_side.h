// The side of the square image a texture of w x h pixels becomes: a power of two from 8 to 512,
// near the mean of the two sides' own powers of two.
#pragma once

int textureSide(int width, int height);
