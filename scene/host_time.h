// Times as the host counts them: ticks in a 32-bit TimeValue, 4800 a second. Scene files give
// seconds or frames of any size; the loaders turn them into ticks only where they fit.
#pragma once

#include <cmath>
#include <optional>
#include <sstream>
#include <string>

#include "host/max_types.h"

namespace scene {

// The longest time, in seconds, that the host's tick count holds either side of zero.
inline constexpr double kLongestSeconds = static_cast<double>(TIME_PosInfinity) / TIME_TICKSPERSEC;

// The tick nearest to a time in seconds, or none when the host cannot count that far (or the time
// is not a number).
inline std::optional<TimeValue> TicksOfSeconds(double seconds) {
  const double ticks = std::round(seconds * TIME_TICKSPERSEC);
  if (!(ticks >= TIME_NegInfinity && ticks <= TIME_PosInfinity)) return std::nullopt;
  return static_cast<TimeValue>(ticks);
}

// "S s, beyond the 447392 s the host's tick count holds": the end of a loader's refusal of a time.
inline std::string SecondsBeyondTicks(double seconds) {
  std::ostringstream text;
  text << seconds << " s, beyond the " << static_cast<long long>(kLongestSeconds)
       << " s the host's tick count holds";
  return text.str();
}

}  // namespace scene
