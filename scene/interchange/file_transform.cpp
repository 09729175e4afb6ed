// Interchange transforms composed and taken apart (see file_transform.h). Every product is
// written out in full, ones and zeros included: a shortcut would give other bits where a value is
// -0, infinite or not a number.
#include "scene/interchange/file_transform.h"

#include <cmath>

namespace scene::interchange {

// Entry (r, c) is row r of a against column c of b. The four products are added left to right;
// float addition is not associative, so regrouping them could change the last bits. The result is
// built apart from both operands, so a product may be assigned back to either one.
Matrix4 operator*(const Matrix4& a, const Matrix4& b) {
  Matrix4 out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      out.m[r][c] =
          b.m[0][c] * a.m[r][0] + b.m[1][c] * a.m[r][1] + b.m[2][c] * a.m[r][2] + b.m[3][c] * a.m[r][3];
  return out;
}

// With column vectors the translation sits in the last column. The rest stays as Matrix4 starts
// out, the identity.
Matrix4 TranslationMatrix(const Vector3& t) {
  Matrix4 out;
  out.m[0][3] = t.x, out.m[1][3] = t.y, out.m[2][3] = t.z;
  return out;
}

Matrix4 ScalingMatrix(const Vector3& s) {
  Matrix4 out;
  out.m[0][0] = s.x, out.m[1][1] = s.y, out.m[2][2] = s.z;
  return out;
}

// Expects a unit quaternion, since nothing here normalises it. A quarter turn about z (w and z
// about 0.7071) gives m[0][1] = -1 and m[1][0] = 1, so x turns to y.
Matrix4 RotationMatrix(const Quaternion& q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  Matrix4 out;
  out.m[0][0] = 1.0f - 2.0f * (y * y + z * z);
  out.m[0][1] = 2.0f * (x * y - z * w);
  out.m[0][2] = 2.0f * (x * z + y * w);
  out.m[1][0] = 2.0f * (x * y + z * w);
  out.m[1][1] = 1.0f - 2.0f * (x * x + z * z);
  out.m[1][2] = 2.0f * (y * z - x * w);
  out.m[2][0] = 2.0f * (x * z - y * w);
  out.m[2][1] = 2.0f * (y * z + x * w);
  out.m[2][2] = 1.0f - 2.0f * (x * x + y * y);
  return out;
}

// Reads exactly 16 floats. Row r of column c is at c * 4 + r, so v[12], v[13] and v[14] become the
// translation in the last column.
Matrix4 ColumnMajor(const float* v) {
  Matrix4 out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out.m[r][c] = v[c * 4 + r];
  return out;
}

namespace {

// The full 4x4 determinant as 24 signed products. Decompose uses its sign alone, to tell whether
// the transform mirrors.
float determinant(const Matrix4& m) {
  const float a1 = m.m[0][0], a2 = m.m[0][1], a3 = m.m[0][2], a4 = m.m[0][3];
  const float b1 = m.m[1][0], b2 = m.m[1][1], b3 = m.m[1][2], b4 = m.m[1][3];
  const float c1 = m.m[2][0], c2 = m.m[2][1], c3 = m.m[2][2], c4 = m.m[2][3];
  const float d1 = m.m[3][0], d2 = m.m[3][1], d3 = m.m[3][2], d4 = m.m[3][3];
  return a1 * b2 * c3 * d4 - a1 * b2 * c4 * d3 + a1 * b3 * c4 * d2 - a1 * b3 * c2 * d4 + a1 * b4 * c2 * d3 -
         a1 * b4 * c3 * d2 - a2 * b3 * c4 * d1 + a2 * b3 * c1 * d4 - a2 * b4 * c1 * d3 + a2 * b4 * c3 * d1 -
         a2 * b1 * c3 * d4 + a2 * b1 * c4 * d3 + a3 * b4 * c1 * d2 - a3 * b4 * c2 * d1 + a3 * b1 * c2 * d4 -
         a3 * b1 * c4 * d2 + a3 * b2 * c4 * d1 - a3 * b2 * c1 * d4 - a4 * b1 * c2 * d3 + a4 * b1 * c3 * d2 -
         a4 * b2 * c3 * d1 + a4 * b2 * c1 * d3 - a4 * b3 * c1 * d2 + a4 * b3 * c2 * d1;
}

float lengthOf(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// A zero divisor leaves the vector as it is. Multiplying by one reciprocal can round differently
// from three divisions, so the two are not interchangeable here.
void divideBy(Vector3& v, float f) {
  if (f == 0.0f) return;
  const float inverse = 1.0f / f;
  v.x *= inverse, v.y *= inverse, v.z *= inverse;
}

// The rotation of an orthonormal 3x3 matrix r[row][column], from its largest diagonal term.
Quaternion rotationOf(const float r[3][3]) {
  Quaternion q;
  const float t = r[0][0] + r[1][1] + r[2][2];
  // The trace of a rotation is 4w² - 1, so a positive one means |w| is above 0.5 and s, which is
  // 4w, is a sound divisor. The identity has t = 3, s = 4 and w = 1.
  if (t > 0.0f) {
    const float s = std::sqrt(1 + t) * 2.0f;
    q.x = (r[2][1] - r[1][2]) / s;
    q.y = (r[0][2] - r[2][0]) / s;
    q.z = (r[1][0] - r[0][1]) / s;
    q.w = 0.25f * s;
  } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
    // With w small, the largest diagonal term picks the component to divide by instead; here s is
    // 4x. A half turn about x has the diagonal 1, -1, -1, so s = 4, x = 1 and w = 0.
    const float s = std::sqrt(1.0f + r[0][0] - r[1][1] - r[2][2]) * 2.0f;
    q.x = 0.25f * s;
    q.y = (r[1][0] + r[0][1]) / s;
    q.z = (r[0][2] + r[2][0]) / s;
    q.w = (r[2][1] - r[1][2]) / s;
  } else if (r[1][1] > r[2][2]) {
    const float s = std::sqrt(1.0f + r[1][1] - r[0][0] - r[2][2]) * 2.0f;
    q.x = (r[1][0] + r[0][1]) / s;
    q.y = 0.25f * s;
    q.z = (r[2][1] + r[1][2]) / s;
    q.w = (r[0][2] - r[2][0]) / s;
  } else {
    const float s = std::sqrt(1.0f + r[2][2] - r[0][0] - r[1][1]) * 2.0f;
    q.x = (r[0][2] + r[2][0]) / s;
    q.y = (r[2][1] + r[1][2]) / s;
    q.z = 0.25f * s;
    q.w = (r[1][0] - r[0][1]) / s;
  }
  return q;
}

}  // namespace

TransformParts Decompose(const Matrix4& m) {
  TransformParts parts;
  parts.position = {m.m[0][3], m.m[1][3], m.m[2][3]};
  Vector3 columns[3] = {{m.m[0][0], m.m[1][0], m.m[2][0]},
                        {m.m[0][1], m.m[1][1], m.m[2][1]},
                        {m.m[0][2], m.m[1][2], m.m[2][2]}};
  // Column lengths carry no sign, so a mirroring can only be found from the determinant below.
  parts.scale = {lengthOf(columns[0]), lengthOf(columns[1]), lengthOf(columns[2])};
  // A mirror is put on all three axes, whichever one the file flipped. Scales of -2, 3, 4 come out
  // as -2, -3, -4, and dividing the columns by them leaves a half turn about x; together they give
  // the same matrix again. Without this the columns would still mirror, and no quaternion could
  // hold them.
  if (determinant(m) < 0) parts.scale = {-parts.scale.x, -parts.scale.y, -parts.scale.z};
  if (parts.scale.x) divideBy(columns[0], parts.scale.x);
  if (parts.scale.y) divideBy(columns[1], parts.scale.y);
  if (parts.scale.z) divideBy(columns[2], parts.scale.z);
  const float rotation[3][3] = {{columns[0].x, columns[1].x, columns[2].x},
                                {columns[0].y, columns[1].y, columns[2].y},
                                {columns[0].z, columns[1].z, columns[2].z}};
  parts.rotation = rotationOf(rotation);
  return parts;
}

// Each Point3 is a host row taken from a file column, the translation last. The file's bottom row
// is dropped.
Matrix3 HostMatrix(const Matrix4& m) {
  return Matrix3(Point3(m.m[0][0], m.m[1][0], m.m[2][0]), Point3(m.m[0][1], m.m[1][1], m.m[2][1]),
                 Point3(m.m[0][2], m.m[1][2], m.m[2][2]), Point3(m.m[0][3], m.m[1][3], m.m[2][3]));
}

}  // namespace scene::interchange
