// The host's frame rate as one process-wide value: the host application sets it when it loads a
// scene, and the plug-in turns frame numbers into ticks with it.
#include "host/max_types.h"

namespace {
// 30 frames a second, the host's default rate.
int ticksPerFrame = TIME_TICKSPERSEC / 30;
}  // namespace

int GetTicksPerFrame() { return ticksPerFrame; }

// A rate that does not divide a second into at least one tick per frame would make every frame
// the same time; such a value is refused and the previous rate kept.
void SetTicksPerFrame(int ticks) {
  if (ticks > 0) ticksPerFrame = ticks;
}
