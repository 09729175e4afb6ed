// The change of axes from an interchange file's space into the host's, which is right-handed,
// Z up and facing -Y. Readers describe every node transform in host space by conjugation, so that
// parent-relative transforms and vertices both come out in host axes.
#pragma once

#include "host/maths.h"

namespace scene {

// Row-vector basis change from the file's root space into the host's.
struct Basis {
  Matrix3 toHost;  // no translation
  Matrix3 fromHost;
  bool mirrored = false;

  Point3 Point(const Point3& p) const { return p * toHost; }
  Point3 Direction(const Point3& v) const { return (v * toHost).Normalize(); }
  // A transform of file space described in host space: B^-1 * M * B.
  Matrix3 Transform(const Matrix3& m) const { return fromHost * m * toHost; }
  Quat Rotation(const Quat& q) const;
  Point3 Scale(const Point3& s) const;
};

// Which of x (0), y (1) and z (2) is the file's up, front and side axis, and their signs. The
// default is the usual Y up, facing +Z.
struct FileAxes {
  int up = 1, upSign = 1;
  int front = 2, frontSign = 1;
  int coord = 0, coordSign = 1;
};

// The root node's own rotation and scale (where importers put an up-axis conversion), the file's
// axes, and the user's uniform scale. Axes that do not name x, y and z once each count as the default.
Basis MakeBasis(const Matrix3& rootRotationScale, FileAxes axes, float userScale);

}  // namespace scene
