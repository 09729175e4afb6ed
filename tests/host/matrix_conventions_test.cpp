// Row-vector conventions of the host's matrices: composition order, the offset helpers, inverse,
// scale removal and the quaternion/matrix round trips the captures rely on.
#include <gtest/gtest.h>

#include <cmath>

#include "host/maths.h"

namespace {

constexpr float kPi = 3.14159265f;

void ExpectNear(const Point3& a, const Point3& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// Rows 0 to 2 are the axes and row 3 is the translation, so one tolerance covers both.
void ExpectNear(const Matrix3& a, const Matrix3& b, float eps = 1e-5f) {
  for (int r = 0; r < 4; ++r) ExpectNear(a[r], b[r], eps);
}

Matrix3 RotationOf(const Quat& q) {
  Matrix3 m;
  q.MakeMatrix(m);
  return m;
}

TEST(MatrixConventions, LeftFactorAppliesFirst) {
  Matrix3 turn = RotateZMatrix(kPi / 2);  // x axis onto y axis
  Matrix3 move = TransMatrix({10, 0, 0});
  Point3 p(1, 0, 0);
  ExpectNear(p * turn, {0, 1, 0});
  ExpectNear(p * (turn * move), {10, 1, 0});  // turn, then move
  // The move takes (1, 0, 0) to (11, 0, 0), and the turn about the origin then swings the whole
  // offset onto y.
  ExpectNear(p * (move * turn), {0, 11, 0});  // move, then turn
  ExpectNear(p * (turn * move), (p * turn) * move);
}

TEST(MatrixConventions, RotationsAreRightHanded) {
  struct Case {
    Matrix3 m;
    Point3 from, to;
  };
  // The quarter turns go round in cyclic order, y to z, z to x and x to y; a left-handed turn
  // would give the negated target.
  const Case cases[] = {{RotateXMatrix(kPi / 2), {0, 1, 0}, {0, 0, 1}},
                        {RotateYMatrix(kPi / 2), {0, 0, 1}, {1, 0, 0}},
                        {RotateZMatrix(kPi / 2), {1, 0, 0}, {0, 1, 0}}};
  for (const auto& c : cases) ExpectNear(c.from * c.m, c.to);
  // The quaternion of the same turn makes the same matrix, and the matrix gives it back.
  Quat q = Quat::FromAxisAngle({0, 0, 1}, kPi / 2);
  ExpectNear(RotationOf(q), RotateZMatrix(kPi / 2));
  Quat back(RotateZMatrix(kPi / 2));
  // q and -q are the same turn, so the dot product of the two unit quaternions may be 1 or -1; the
  // absolute value accepts either.
  EXPECT_NEAR(std::fabs(back.x * q.x + back.y * q.y + back.z * q.z + back.w * q.w), 1.0f, 1e-6f);
}

TEST(MatrixConventions, OffsetHelpersComposeScaleRotationTranslation) {
  Point3 pos(1, 2, 3);
  Quat rot = Quat::FromAxisAngle(Point3(1, 1, 0), 0.7f);
  Quat axes = Quat::FromAxisAngle({0, 0, 1}, 0.3f);
  Point3 stretch(2, 3, 0.5f);

  // Starting from the identity, each helper puts its factor on the left, so the call made last
  // acts first on a point. Reordering these calls changes the result.
  Matrix3 m;
  m.PreTranslate(pos);
  PreRotateMatrix(m, rot);
  ApplyScaling(m, ScaleValue(stretch, axes));

  Matrix3 q = RotationOf(axes);
  // A point along the first row of q is turned onto x, doubled there and turned back, so the
  // stretch acts along the turned axes.
  Matrix3 expected = Inverse(q) * ScaleMatrix(stretch) * q * RotationOf(rot) * TransMatrix(pos);
  ExpectNear(m, expected);
  // Without stretch axes it is plain S * R * T.
  Matrix3 plain;
  plain.PreTranslate(pos);
  PreRotateMatrix(plain, rot);
  ApplyScaling(plain, ScaleValue(stretch));
  ExpectNear(plain, ScaleMatrix(stretch) * RotationOf(rot) * TransMatrix(pos));
}

TEST(MatrixConventions, QuaternionProductTurnsLeftFirst) {
  Quat a = Quat::FromAxisAngle({1, 0, 0}, 0.4f);
  Quat b = Quat::FromAxisAngle({0, 1, 0}, 1.1f);
  ExpectNear(RotationOf(a * b), RotationOf(a) * RotationOf(b));
  // The Euler angles apply about x first, then y, then z.
  ExpectNear(RotationOf(Quat::FromEuler(0.4f, 1.1f, -0.2f)),
             RotateXMatrix(0.4f) * RotateYMatrix(1.1f) * RotateZMatrix(-0.2f));
}

TEST(MatrixConventions, InverseUndoesAffineMatrices) {
  // The uneven, mirrored scale (determinant 2 * -3 * 0.25 = -1.5) means that transposing the axis
  // rows would not pass for an inverse.
  Matrix3 m =
      ScaleMatrix({2, -3, 0.25f}) * RotationOf(Quat::FromEuler(0.3f, -1.2f, 2.0f)) * TransMatrix({5, -6, 7});
  ExpectNear(m * Inverse(m), Matrix3());
  ExpectNear(Inverse(m) * m, Matrix3());
  Matrix3 inverted = m;
  inverted.Invert();
  ExpectNear(inverted, Inverse(m));
  // A singular matrix gives zeros, never infinities.
  Matrix3 flat = ScaleMatrix({1, 0, 1});
  // The determinant is 1 * 0 * 1 = 0. The translation row must be zero as well, not just the axes.
  Matrix3 none = Inverse(flat);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(none[r][c], 0.0f);
}

TEST(MatrixConventions, NoScaleNormalisesAxisRowsOnly) {
  // Row 0 has length 5 and becomes (0.6, 0, 0.8). The zero row must not be divided by its length,
  // and row 2 keeps its sign.
  Matrix3 m({3, 0, 4}, {0, 0, 0}, {0, -2, 0}, {7, 8, 9});
  m.NoScale();
  ExpectNear(m, Matrix3({0.6f, 0, 0.8f}, {0, 0, 0}, {0, -1, 0}, {7, 8, 9}));
  Matrix3 n = m;
  n.NoTrans();
  ExpectNear(n.GetTrans(), {0, 0, 0});
}

TEST(MatrixConventions, ColumnsSpanAllFourRows) {
  Matrix3 m({1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12});
  Point4 c = m.GetColumn(1);
  EXPECT_EQ(c, Point4(2, 5, 8, 11));
  // The fourth component lands in the z of the translation row, which turns 12 into -4.
  m.SetColumn(2, Point4(-1, -2, -3, -4));
  EXPECT_EQ(m.GetRow(3), Point3(10, 11, -4));
}

TEST(PointNormalize, ZeroStaysZero) {
  Point3 zero(0, 0, 0);
  EXPECT_EQ(zero.Normalize(), Point3(0, 0, 0));
  // 1e-30 squared is 1e-60, below the smallest float, so a length computed in float is zero; the
  // result must then be the zero vector, not a unit x.
  EXPECT_EQ(Point3(1e-30f, 0, 0).Unify(), Point3(0, 0, 0));
  ExpectNear(Point3(0, 3, 4).Normalize(), {0, 0.6f, 0.8f});
}

TEST(Slerp, FollowsTheShorterArc) {
  Quat a;
  Quat b = Quat::FromAxisAngle({0, 0, 1}, kPi / 2);
  Quat negB(-b.x, -b.y, -b.z, -b.w);  // the same turn written the long way round
  struct Case {
    Quat to;
    float t;
    float angle;
  };
  const Case cases[] = {
      {b, 0, 0}, {b, 0.5f, kPi / 4}, {b, 1, kPi / 2}, {negB, 0.5f, kPi / 4}, {b, 0.25f, kPi / 8}};
  for (const auto& c : cases) {
    // Turning a point compares the rotations themselves, so the sign of the quaternion does not
    // matter. Without the shorter arc, negB at t = 0.5 would turn x by -135 degrees instead of 45.
    Point3 turned = Point3(1, 0, 0) * RotationOf(Slerp(a, c.to, c.t));
    ExpectNear(turned, {std::cos(c.angle), std::sin(c.angle), 0});
  }
}

// Matrices built as K(f*k, u) * R(q) * T(t) come apart into the same parts and rebuild exactly.
Matrix3 Rebuild(const AffineParts& p) {
  Matrix3 u = RotationOf(p.u);
  // f multiplies all three factors of k, so a mirrored matrix is rebuilt as a flip of every axis
  // together with a turn in q.
  return Inverse(u) * ScaleMatrix(p.k * p.f) * u * RotationOf(p.q) * TransMatrix(p.t);
}

TEST(DecompAffine, RoundTrips) {
  struct Case {
    Point3 scale;
    Quat rotation;
    Point3 translation;
  };
  const Case cases[] = {
      {{1, 1, 1}, Quat(), {0, 0, 0}},
      {{1, 1, 1}, Quat::FromEuler(0.2f, 0.5f, -1.0f), {1, 2, 3}},
      {{2, 3, 4}, Quat::FromEuler(1.0f, -0.3f, 2.5f), {-4, 0, 9}},
      {{-1, 1, 1}, Quat::FromAxisAngle({0, 1, 0}, 0.8f), {0, 5, 0}},  // mirrored
      {{0.01f, 100, 1}, Quat::FromAxisAngle({1, 2, 3}, 2.9f), {0.5f, 0.5f, 0.5f}},
  };
  for (const auto& c : cases) {
    Matrix3 a = ScaleMatrix(c.scale) * RotationOf(c.rotation) * TransMatrix(c.translation);
    AffineParts parts;
    decomp_affine(a, &parts);
    ExpectNear(parts.t, c.translation);
    ExpectNear(Rebuild(parts), a, 1e-4f);
    EXPECT_EQ(parts.f, c.scale.x * c.scale.y * c.scale.z < 0 ? -1.0f : 1.0f);
    // Mirroring x alone equals -1 times (1, -1, -1), and that remainder is a half turn about x.
    // The turn can go into q, so k need not equal the scale given here.
    if (c.scale.x > 0) {  // scaled along its own axes: no stretch rotation, the scale itself
      ExpectNear(parts.k, c.scale, 1e-4f);
      ExpectNear(RotationOf(parts.u), Matrix3(), 1e-4f);
    }
  }
  // A shear (non-uniform scale under a turned parent) is a stretch along turned axes.
  Matrix3 sheared = RotationOf(Quat::FromAxisAngle({0, 0, 1}, 0.6f)) * ScaleMatrix({1, 3, 1});
  AffineParts parts;
  decomp_affine(sheared, &parts);
  ExpectNear(Rebuild(parts), sheared, 1e-4f);
}

TEST(DecompAffine, FlatMatricesKeepTheirRowLengths) {
  struct Case {
    Point3 scale;
  };
  // A zero scale makes the determinant 0, so its sign cannot tell a mirror. For (-2, 0, 3), k must
  // still be (2, 0, 3); a half turn about z in q can supply the minus, since the flipped y row has
  // no length.
  const Case cases[] = {{{2, 0, 3}}, {{-2, 0, 3}}, {{0, 0, 5}}, {{0, 0, 0}}};
  for (const auto& c : cases) {
    Matrix3 flat = ScaleMatrix(c.scale) * TransMatrix({1, 1, 1});
    AffineParts parts;
    decomp_affine(flat, &parts);
    ExpectNear(parts.t, {1, 1, 1});
    ExpectNear(parts.k, {std::fabs(c.scale.x), std::fabs(c.scale.y), std::fabs(c.scale.z)});
    ExpectNear(Rebuild(parts), flat);
  }
}

}  // namespace
