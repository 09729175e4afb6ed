// The change of axes from an interchange file's space into the host's, which is right-handed,
// Z up and facing -Y. The scene builder describes every node transform in host space by conjugation,
// so that parent-relative transforms and vertices both come out in host axes.
#pragma once

#include "host/maths.h"

namespace scene {

// Row-vector basis change from the file's root space into the host's.
struct Basis {
  Matrix3 toHost;  // no translation
  Matrix3 fromHost;
  // The file's axes and the user's scale alone, without the root's rotation and scale: the space
  // the root node itself moves in.
  Matrix3 axesToHost;
  Matrix3 axesFromHost;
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

// A rotation or scale of one space described in another, from * M * to with row vectors: the
// rotation made a unit quaternion again, the scale as the magnitudes along the new axes.
Quat ConjugateRotation(const Matrix3& from, const Quat& q, const Matrix3& to);
Point3 ConjugateScale(const Matrix3& from, const Point3& s, const Matrix3& to);

// An animated root's keys, described as the node that sits below the basis. The basis holds the
// root's rest rotation and scale, so that every node and vertex below it is upright already; the
// root's node keeps only what it adds to them. With row vectors its transform is
// K^-1 * Rest^-1 * M(t) * K, K the file's axes: the rest rotation undone first, then the keyed
// scale (divided by the rest scale), rotation and position. A scale that changes unevenly over time
// on a turned root is not carried exactly: the controller applies it before the undoing.
struct RootMotion {
  const Basis& basis;
  Quat restRotation;
  Point3 restScale;
  Point3 Position(const Point3& p) const { return p * basis.axesToHost; }
  Quat Rotation(const Quat& q) const;
  Point3 Scale(const Point3& s) const;
};

}  // namespace scene
