// Host geometry: points, quaternions, the 4x3 affine matrix and its decomposition.
// Row vectors throughout: a point maps as p * M, so in A * B the matrix A applies first, and a
// rotation matrix here is the transpose of the column-vector textbook form.
#include "host/maths.h"

#include <algorithm>
#include <cmath>

// ---- Point3 ---------------------------------------------------------------------------------

// ---- Quat -----------------------------------------------------------------------------------

namespace {

// Hamilton product: the rotation of b first, then a (column-vector reading).
Quat hamilton(const Quat& a, const Quat& b) {
  return {a.w * b.x + b.w * a.x + (a.y * b.z - a.z * b.y), a.w * b.y + b.w * a.y + (a.z * b.x - a.x * b.z),
          a.w * b.z + b.w * a.z + (a.x * b.y - a.y * b.x), a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z)};
}

// Quaternion of a proper rotation given as row-vector matrix rows (Shepperd's method: the
// largest of w, x, y, z is taken from the diagonal so that no division is by a small number).
Quat quatFromRows(const double m[3][3]) {
  double trace = m[0][0] + m[1][1] + m[2][2];
  double x, y, z, w;
  if (trace > m[0][0] && trace > m[1][1] && trace > m[2][2]) {
    w = 0.5 * std::sqrt(std::max(0.0, 1 + trace));
    double s = 0.25 / w;
    x = (m[1][2] - m[2][1]) * s;
    y = (m[2][0] - m[0][2]) * s;
    z = (m[0][1] - m[1][0]) * s;
  } else if (m[0][0] >= m[1][1] && m[0][0] >= m[2][2]) {
    x = 0.5 * std::sqrt(std::max(0.0, 1 + m[0][0] - m[1][1] - m[2][2]));
    double s = 0.25 / x;
    w = (m[1][2] - m[2][1]) * s;
    y = (m[1][0] + m[0][1]) * s;
    z = (m[2][0] + m[0][2]) * s;
  } else if (m[1][1] >= m[2][2]) {
    y = 0.5 * std::sqrt(std::max(0.0, 1 - m[0][0] + m[1][1] - m[2][2]));
    double s = 0.25 / y;
    w = (m[2][0] - m[0][2]) * s;
    x = (m[0][1] + m[1][0]) * s;
    z = (m[2][1] + m[1][2]) * s;
  } else {
    z = 0.5 * std::sqrt(std::max(0.0, 1 - m[0][0] - m[1][1] + m[2][2]));
    double s = 0.25 / z;
    w = (m[0][1] - m[1][0]) * s;
    x = (m[2][0] + m[0][2]) * s;
    y = (m[2][1] + m[1][2]) * s;
  }
  // One of the two equal quaternions: the one with a non-negative scalar part.
  if (w < 0) x = -x, y = -y, z = -z, w = -w;
  return Quat(float(x), float(y), float(z), float(w)).Normalized();
}

}  // namespace

Quat::Quat(const Matrix3& source) {
  Matrix3 unit = source;
  unit.NoScale();  // a scaled axis would otherwise bend the result
  double m[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = unit[r][c];
  *this = quatFromRows(m);
}

Quat Quat::FromAxisAngle(const Point3& axis, float radians) {
  Point3 unit = axis.Normalize();
  if (unit.LengthSquared() == 0) return Quat();
  float s = std::sin(radians / 2);
  return {unit.x * s, unit.y * s, unit.z * s, std::cos(radians / 2)};
}

Quat Quat::FromEuler(float xRad, float yRad, float zRad) {
  return FromAxisAngle({1, 0, 0}, xRad) * FromAxisAngle({0, 1, 0}, yRad) * FromAxisAngle({0, 0, 1}, zRad);
}

Quat Quat::Normalized() const {
  float length = std::sqrt(x * x + y * y + z * z + w * w);
  if (!(length > 0) || !std::isfinite(length)) return Quat();
  return {x / length, y / length, z / length, w / length};
}

void Quat::MakeMatrix(Matrix3& m) const {
  Quat q = Normalized();
  float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  // Row i is the image of axis i.
  m.SetRow(0, {1 - 2 * (yy + zz), 2 * (xy + wz), 2 * (xz - wy)});
  m.SetRow(1, {2 * (xy - wz), 1 - 2 * (xx + zz), 2 * (yz + wx)});
  m.SetRow(2, {2 * (xz + wy), 2 * (yz - wx), 1 - 2 * (xx + yy)});
  m.SetRow(3, {0, 0, 0});
}

Quat Quat::operator*(const Quat& b) const { return hamilton(b, *this); }

Quat Slerp(const Quat& a, const Quat& b, float t) {
  Quat to = b;
  float cosine = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  // q and -q are the same rotation; going to the nearer one takes the shorter arc.
  if (cosine < 0) {
    to = Quat(-b.x, -b.y, -b.z, -b.w);
    cosine = -cosine;
  }
  float wa, wb;
  if (cosine > 0.9995f) {
    // Nearly the same rotation: the arc is straight enough for a linear blend.
    wa = 1 - t;
    wb = t;
  } else {
    float angle = std::acos(std::min(cosine, 1.0f));
    float sine = std::sin(angle);
    wa = std::sin((1 - t) * angle) / sine;
    wb = std::sin(t * angle) / sine;
  }
  return Quat(wa * a.x + wb * to.x, wa * a.y + wb * to.y, wa * a.z + wb * to.z, wa * a.w + wb * to.w)
      .Normalized();
}

// ---- Matrix3 --------------------------------------------------------------------------------

void Matrix3::IdentityMatrix() {
  m[0] = {1, 0, 0};
  m[1] = {0, 1, 0};
  m[2] = {0, 0, 1};
  m[3] = {0, 0, 0};
}

void Matrix3::Zero() {
  for (auto& row : m) row = {0, 0, 0};
}

bool Matrix3::IsIdentity() const { return Equals(Matrix3()); }

Point4 Matrix3::GetColumn(int i) const { return {m[0][i], m[1][i], m[2][i], m[3][i]}; }

void Matrix3::SetColumn(int i, const Point4& c) {
  m[0][i] = c.x;
  m[1][i] = c.y;
  m[2][i] = c.z;
  m[3][i] = c.w;
}

void Matrix3::NoScale() {
  for (int i = 0; i < 3; ++i) m[i].Unify();
}

void Matrix3::NoRot() {
  m[0] = {1, 0, 0};
  m[1] = {0, 1, 0};
  m[2] = {0, 0, 1};
}

void Matrix3::PreTranslate(const Point3& p) { m[3] += VectorTransform(*this, p); }

void Matrix3::Translate(const Point3& p) { m[3] += p; }

void Matrix3::RotateX(float angle) { *this = *this * RotateXMatrix(angle); }
void Matrix3::RotateY(float angle) { *this = *this * RotateYMatrix(angle); }
void Matrix3::RotateZ(float angle) { *this = *this * RotateZMatrix(angle); }

void Matrix3::Scale(const Point3& s) {
  for (auto& row : m) row = {row.x * s.x, row.y * s.y, row.z * s.z};
}

void Matrix3::Invert() { *this = Inverse(*this); }

Matrix3 Matrix3::operator*(const Matrix3& b) const {
  Matrix3 r(0);
  for (int i = 0; i < 3; ++i) r.m[i] = m[i].x * b.m[0] + m[i].y * b.m[1] + m[i].z * b.m[2];
  r.m[3] = m[3] * b;
  return r;
}

bool Matrix3::operator==(const Matrix3& o) const {
  for (int i = 0; i < 4; ++i)
    if (m[i] != o.m[i]) return false;
  return true;
}

bool Matrix3::Equals(const Matrix3& o, float epsilon) const {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j)
      if (!(std::fabs(m[i][j] - o.m[i][j]) <= epsilon)) return false;
  return true;
}

namespace {

// The inverse of the 3x3 part, by cofactors (in double, since scene matrices chain many products);
// false when it has none.
bool invertAxes(const Matrix3& a, double out[3][3]) {
  double m[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = a[r][c];
  double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  if (det == 0 || !std::isfinite(1.0 / det)) return false;
  double inv = 1.0 / det;
  const double rows[3][3] = {{c00 * inv, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv,
                              (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv},
                             {c01 * inv, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv,
                              (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv},
                             {c02 * inv, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv,
                              (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r][c] = rows[r][c];
  return true;
}

Point3 floatRow(const double row[3]) { return Point3(float(row[0]), float(row[1]), float(row[2])); }

}  // namespace

// The translation of the inverse follows as -t * inverse. A singular matrix has no inverse; it
// gives the zero matrix rather than infinities that would poison every product they enter.
Matrix3 Inverse(const Matrix3& a) {
  double out[3][3];
  Matrix3 r(0);
  if (!invertAxes(a, out)) return r;
  for (int i = 0; i < 3; ++i) r[i] = floatRow(out[i]);
  Point3 t = a[3];
  for (int c = 0; c < 3; ++c) r[3][c] = float(-(t.x * out[0][c] + t.y * out[1][c] + t.z * out[2][c]));
  return r;
}

NormalMatrix::NormalMatrix(const Matrix3& m) {
  double out[3][3];
  singular = !invertAxes(m, out);
  if (!singular)
    for (int i = 0; i < 3; ++i) rows[i] = floatRow(out[i]);
}

Point3 NormalTransform(const Matrix3& m, const Point3& n) { return NormalMatrix(m).Apply(n); }

Matrix3 TransMatrix(const Point3& p) {
  Matrix3 r;
  r.SetTrans(p);
  return r;
}

Matrix3 ScaleMatrix(const Point3& s) {
  Matrix3 r;
  r.Scale(s);
  return r;
}

// Positive angles turn counter-clockwise when looking down the axis (right-handed).
Matrix3 RotateXMatrix(float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  return Matrix3({1, 0, 0}, {0, c, s}, {0, -s, c}, {0, 0, 0});
}

Matrix3 RotateYMatrix(float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  return Matrix3({c, 0, -s}, {0, 1, 0}, {s, 0, c}, {0, 0, 0});
}

Matrix3 RotateZMatrix(float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  return Matrix3({c, s, 0}, {-s, c, 0}, {0, 0, 1}, {0, 0, 0});
}

void PreRotateMatrix(Matrix3& m, const Quat& q) {
  Matrix3 rotation;
  q.MakeMatrix(rotation);
  m = rotation * m;
}

void ApplyScaling(Matrix3& m, const ScaleValue& v) {
  Matrix3 axes;
  v.q.MakeMatrix(axes);
  // Into the stretch axes' frame, scale there, back out: Q^-1 * S * Q, all before m.
  m = Inverse(axes) * ScaleMatrix(v.s) * axes * m;
}

// ---- decomp_affine --------------------------------------------------------------------------

namespace {

using Mat3d = double[3][3];

// Eigen-decomposition of a symmetric 3x3 matrix by cyclic Jacobi rotations: s = V diag(d) V^T,
// eigenvectors in the columns of V. Starting from V = I keeps V = I for a diagonal s, so that a
// matrix scaled along its own axes decomposes with stretch axes equal to the identity.
void symmetricEigen(Mat3d s, double d[3], Mat3d v) {
  double a[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      a[i][j] = s[i][j];
      v[i][j] = i == j ? 1 : 0;
    }
  for (int sweep = 0; sweep < 50; ++sweep) {
    double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
    double scale = a[0][0] * a[0][0] + a[1][1] * a[1][1] + a[2][2] * a[2][2];
    if (off <= 1e-30 * scale || off == 0) break;
    for (int p = 0; p < 2; ++p)
      for (int q = p + 1; q < 3; ++q) {
        // Matrices come from float data: an off-diagonal entry at rounding level is no coupling,
        // and rotating by it would turn equal eigenvalues' axes at random.
        if (std::fabs(a[p][q]) <= 1e-6 * (std::fabs(a[p][p]) + std::fabs(a[q][q]))) {
          a[p][q] = a[q][p] = 0;
          continue;
        }
        double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
        double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        double c = 1 / std::sqrt(t * t + 1), sn = t * c;
        for (int k = 0; k < 3; ++k) {  // a = J^T a J
          double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - sn * akq;
          a[k][q] = sn * akp + c * akq;
        }
        for (int k = 0; k < 3; ++k) {
          double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - sn * aqk;
          a[q][k] = sn * apk + c * aqk;
        }
        for (int k = 0; k < 3; ++k) {
          double vkp = v[k][p], vkq = v[k][q];
          v[k][p] = c * vkp - sn * vkq;
          v[k][q] = sn * vkp + c * vkq;
        }
      }
  }
  for (int i = 0; i < 3; ++i) d[i] = a[i][i];
}

double det3(const Mat3d m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// For a matrix that squashes some axis flat there is no rotation to recover by the polar split;
// the rows' lengths become the scale and the rows, made orthonormal, the rotation.
void decompDegenerate(const Mat3d m, AffineParts* parts) {
  Point3 rows[3];
  for (int i = 0; i < 3; ++i) {
    rows[i] = Point3(float(m[i][0]), float(m[i][1]), float(m[i][2]));
    parts->k[i] = rows[i].Length();
  }
  Point3 x = rows[0].Normalize();
  Point3 y = (rows[1] - DotProd(rows[1], x) * x).Normalize();
  if (x.LengthSquared() == 0 && y.LengthSquared() == 0) x = {1, 0, 0};
  if (x.LengthSquared() == 0) x = CrossProd(y, rows[2]).Normalize();
  if (x.LengthSquared() == 0)
    x = std::fabs(y.x) < 0.9f ? CrossProd(y, {1, 0, 0}).Normalize() : Point3(0, 0, 1);
  if (y.LengthSquared() == 0) y = CrossProd(rows[2], x).Normalize();
  if (y.LengthSquared() == 0)
    y = std::fabs(x.y) < 0.9f ? CrossProd({0, 0, 1}, x).Normalize() : Point3(1, 0, 0);
  Point3 z = CrossProd(x, y);
  parts->q = Quat(Matrix3(x, y, z, {0, 0, 0}));
  parts->u = Quat();
  parts->f = 1;
}

}  // namespace

// A = K(f*k, u) * R(q) * T(t) by the polar decomposition of the 3x3 part M: with the sign f of the
// determinant taken out, M = K * R where K = sqrt(M M^T) is symmetric (the stretch) and R a proper
// rotation. The stretch's eigenvectors are the rows of u's matrix and its eigenvalues k. This is
// exact for every invertible matrix, sheared ones included (a shear is a stretch along turned
// axes); a matrix that is scaled along its own axes gives u = identity and k = the row lengths.
void decomp_affine(Matrix3 A, AffineParts* parts) {
  if (!parts) return;
  parts->t = A.GetTrans();
  double m[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = A[r][c];
  // M M^T, and so the stretch, is the same for M and -M: the sign comes out after the test for a
  // flat matrix, which keeps the rows as they are.
  double mmt[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) mmt[i][j] = m[i][0] * m[j][0] + m[i][1] * m[j][1] + m[i][2] * m[j][2];
  double lambda[3], v[3][3];
  symmetricEigen(mmt, lambda, v);
  double largest = std::max({lambda[0], lambda[1], lambda[2]});
  double smallest = std::min({lambda[0], lambda[1], lambda[2]});
  if (!(largest > 0) || smallest <= largest * 1e-12) {
    decompDegenerate(m, parts);
    return;
  }
  double det = det3(m);
  parts->f = det < 0 ? -1.0f : 1.0f;
  if (det < 0)
    for (auto& row : m)
      for (double& e : row) e = -e;
  // Eigenvectors have a free sign; pick them so that u is a proper rotation.
  if (det3(v) < 0)
    for (int k = 0; k < 3; ++k) v[k][2] = -v[k][2];
  double k[3];
  for (int i = 0; i < 3; ++i) k[i] = std::sqrt(lambda[i]);
  // R = K^-1 * M with K^-1 = V diag(1/k) V^T.
  double kinv[3][3], rot[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      kinv[i][j] = v[i][0] * v[j][0] / k[0] + v[i][1] * v[j][1] / k[1] + v[i][2] * v[j][2] / k[2];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      rot[i][j] = kinv[i][0] * m[0][j] + kinv[i][1] * m[1][j] + kinv[i][2] * m[2][j];
  double axes[3][3];  // row i of u's matrix is eigenvector i
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) axes[i][j] = v[j][i];
  parts->q = quatFromRows(rot);
  parts->u = quatFromRows(axes);
  parts->k = Point3(float(k[0]), float(k[1]), float(k[2]));
}
