// Comparing host points within a tolerance, component by component.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/maths.h"

namespace kvdtest {

// Each component is a non-fatal EXPECT, so one call reports all the axes that are off. A NaN in
// either point fails, since no comparison with it holds.
inline void ExpectNear(const Point3& actual, const Point3& expected, float tolerance,
                       const std::string& what = {}) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
  EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

inline void ExpectNear(const Point3& actual, const Point3& expected, const std::string& what = {}) {
  ExpectNear(actual, expected, 1e-4f, what);
}

}  // namespace kvdtest
