// Small scenes of bones, dummies and biped parts for the bone and skin tests, and the few matrix
// checks they share.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/expect_near.h"
#include "format/kvd2_model.h"
#include "host/maths.h"
#include "scene/scene.h"

namespace bonetest {

inline scene::SceneNode* AddBone(scene::Scene& s, const std::string& name, scene::SceneNode* parent = nullptr,
                                 Point3 position = {}) {
  scene::SceneNode* node = s.CreateNode(name, parent);
  node->object = s.Create<scene::BoneBase>();
  s.ControllerOf(node)->position = position;
  return node;
}

inline scene::SceneNode* AddDummy(scene::Scene& s, const std::string& name,
                                  scene::SceneNode* parent = nullptr, Point3 position = {}) {
  scene::SceneNode* node = s.CreateNode(name, parent);
  node->object = s.Create<scene::HelperBase>();
  s.ControllerOf(node)->position = position;
  return node;
}

// A node whose object is a dummy but whose transform controller has the given class.
inline scene::SceneNode* AddControlled(scene::Scene& s, const std::string& name, ULONG controllerClass,
                                       scene::SceneNode* parent = nullptr) {
  scene::SceneNode* node = AddDummy(s, name, parent);
  s.ControllerOf(node)->classId = Class_ID(controllerClass, 0);
  return node;
}

// The host's Y and Z exchanged, as every file coordinate is.
inline Point3 SwapYZ(const Point3& p) { return {p.x, p.z, p.y}; }

// A point through a file matrix: x * row0 + y * row1 + z * row2 + row3.
inline Point3 Transform(const Kvd2Matrix& m, const Point3& p) {
  Point3 out;
  for (int c = 0; c < 3; ++c) out[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
  return out;
}

using kvdtest::ExpectNear;

inline void ExpectIdentity(const Kvd2Matrix& m, const std::string& what) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(m.m[r][c], r == c ? 1.0f : 0.0f, 1e-5f) << what << " [" << r << c << "]";
}

}  // namespace bonetest
