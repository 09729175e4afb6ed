// The change of axes into the host's (see host_axes.h).
#include "scene/interchange/host_axes.h"

#include <cmath>
#include <set>

namespace scene {

namespace {

Matrix3 rotationMatrix(const Quat& q) {
  Matrix3 r;
  q.MakeMatrix(r);
  return r;
}

}  // namespace

Quat ConjugateRotation(const Matrix3& from, const Quat& q, const Matrix3& to) {
  Matrix3 turned = from * rotationMatrix(q) * to;
  // A uniform scale in the basis cancels between from and to, but an uneven one leaves the rows
  // stretched. NoScale takes that out before the quaternion is read.
  turned.NoScale();
  return Quat(turned).Normalized();
}

// Keeps the diagonal alone, so signs and any shear from a turned basis are dropped. With the
// default axes a scale of (1, 2, 3) becomes (1, 3, 2), as the file's y is the host's z.
Point3 ConjugateScale(const Matrix3& from, const Point3& s, const Matrix3& to) {
  Matrix3 turned = from * ScaleMatrix(s) * to;
  return Point3(std::fabs(turned[0][0]), std::fabs(turned[1][1]), std::fabs(turned[2][2]));
}

Quat Basis::Rotation(const Quat& q) const { return ConjugateRotation(fromHost, q, toHost); }

Point3 Basis::Scale(const Point3& s) const { return ConjugateScale(fromHost, s, toHost); }

// Uses the axes without the root's rest, which toHost already holds. The inner axis changes
// cancel, and a key equal to the rest rotation gives no turn at all.
Quat RootMotion::Rotation(const Quat& q) const {
  const Matrix3 undoRest = basis.axesFromHost * Inverse(rotationMatrix(restRotation)) * basis.axesToHost;
  Matrix3 turned = undoRest * (basis.axesFromHost * rotationMatrix(q) * basis.axesToHost);
  turned.NoScale();
  return Quat(turned).Normalized();
}

Point3 RootMotion::Scale(const Point3& s) const {
  // A key of 3 over a rest of 2 gives 1.5; a rest of zero has no ratio, and the key is kept as it
  // is.
  auto ratio = [](float value, float rest) { return rest != 0 ? value / rest : value; };
  return ConjugateScale(basis.axesFromHost,
                        Point3(ratio(s.x, restScale.x), ratio(s.y, restScale.y), ratio(s.z, restScale.z)),
                        basis.axesToHost);
}

Basis MakeBasis(const Matrix3& rootRotationScale, FileAxes axes, float userScale) {
  // The set drops duplicates, so three members within 0 to 2 must be x, y and z once each.
  // Otherwise the signs go back to the default along with the axes.
  std::set<int> named{axes.up, axes.front, axes.coord};
  if (named.size() != 3 || *named.begin() < 0 || *named.rbegin() > 2) axes = FileAxes{};
  // File axes to the usual Y up, +Z front.
  Matrix3 toCanonical(0);
  Point3 row;
  row = Point3(0, 0, 0), row[0] = static_cast<float>(axes.coordSign), toCanonical.SetRow(axes.coord, row);
  row = Point3(0, 0, 0), row[1] = static_cast<float>(axes.upSign), toCanonical.SetRow(axes.up, row);
  row = Point3(0, 0, 0), row[2] = static_cast<float>(axes.frontSign), toCanonical.SetRow(axes.front, row);
  // Y up, +Z front into the host's Z up, -Y front: x stays, y becomes z, z becomes -y.
  Matrix3 canonicalToHost(Point3(1, 0, 0), Point3(0, 0, 1), Point3(0, -1, 0), Point3(0, 0, 0));
  Basis basis;
  // Row vectors apply the left factor first: file to canonical, canonical to host, then the scale.
  // It must not be zero, as the product is inverted next.
  basis.axesToHost = toCanonical * canonicalToHost * ScaleMatrix(Point3(userScale, userScale, userScale));
  basis.axesFromHost = Inverse(basis.axesToHost);
  basis.toHost = rootRotationScale * basis.axesToHost;
  basis.fromHost = Inverse(basis.toHost);
  const Point3 r0 = basis.toHost.GetRow(0), r1 = basis.toHost.GetRow(1), r2 = basis.toHost.GetRow(2);
  // The triple product of the rows is the determinant; below zero, the basis turns triangles
  // inside out, which the weld is told through this flag.
  basis.mirrored = DotProd(CrossProd(r0, r1), r2) < 0;
  return basis;
}

}  // namespace scene
