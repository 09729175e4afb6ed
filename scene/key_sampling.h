// Sampling of keyed tracks at a tick time, shared by the scene's controllers, lights, visibility
// and vertex animation. Keys are in rising time order; outside the keys the end values hold.
#pragma once

#include <algorithm>
#include <vector>

#include "scene/scene.h"

namespace scene {

// The value of a track at t: blend(a, b, f) between the keys around t, f in [0, 1).
template <typename T, typename Blend>
T SampleKeys(const std::vector<Key<T>>& keys, TimeValue t, const T& fallback, Blend blend) {
  if (keys.empty()) return fallback;
  if (t <= keys.front().time) return keys.front().value;
  if (t >= keys.back().time) return keys.back().value;
  auto next = std::upper_bound(keys.begin(), keys.end(), t,
                               [](TimeValue time, const Key<T>& key) { return time < key.time; });
  auto prev = next - 1;
  if (next->time == prev->time) return prev->value;
  // Keys may lie further apart than a tick count can hold: the distances are taken in double.
  const double since = static_cast<double>(t) - prev->time;
  const double span = static_cast<double>(next->time) - prev->time;
  float f = static_cast<float>(since / span);
  return blend(prev->value, next->value, f);
}

// The value of the last key at or before t (the first key before all of them): stepped tracks.
template <typename T>
const T* HeldKey(const std::vector<Key<T>>& keys, TimeValue t) {
  if (keys.empty()) return nullptr;
  auto next = std::upper_bound(keys.begin(), keys.end(), t,
                               [](TimeValue time, const Key<T>& key) { return time < key.time; });
  return next == keys.begin() ? &keys.front().value : &(next - 1)->value;
}

inline float LerpFloat(float a, float b, float f) { return a + (b - a) * f; }
inline Point3 LerpPoint(const Point3& a, const Point3& b, float f) { return a + (b - a) * f; }

}  // namespace scene
