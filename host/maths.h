// Host geometry: points, quaternions and the 4x3 affine matrix.
// Row-vector convention: a point maps as p * M, and in A * B the matrix A applies first.
#pragma once

#include <cmath>

struct Point3 {
  float x = 0, y = 0, z = 0;
  Point3() = default;
  constexpr Point3(float xx, float yy, float zz) : x(xx), y(yy), z(zz) {}
  float& operator[](int i) { return (&x)[i]; }
  const float& operator[](int i) const { return (&x)[i]; }
  Point3 operator+(const Point3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Point3 operator-(const Point3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Point3 operator-() const { return {-x, -y, -z}; }
  Point3 operator*(float f) const { return {x * f, y * f, z * f}; }
  Point3 operator/(float f) const { return {x / f, y / f, z / f}; }
  Point3& operator+=(const Point3& o) { x += o.x; y += o.y; z += o.z; return *this; }
  Point3& operator-=(const Point3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  Point3& operator*=(float f) { x *= f; y *= f; z *= f; return *this; }
  bool operator==(const Point3& o) const { return x == o.x && y == o.y && z == o.z; }
  bool operator!=(const Point3& o) const { return !(*this == o); }
  float Length() const { return std::sqrt(LengthSquared()); }
  float LengthSquared() const { return x * x + y * y + z * z; }
  // Unit length in place. A zero (or denormal) vector has no direction: it stays zero instead of
  // becoming not-a-number.
  Point3& Unify() {
    const float length = Length();
    if (length > 0 && std::isfinite(1.0f / length))
      *this *= 1.0f / length;
    else
      *this = Point3(0, 0, 0);
    return *this;
  }
  // Unit-length copy; a zero vector gives zero.
  Point3 Normalize() const {
    Point3 copy = *this;
    return copy.Unify();
  }
};
using UVVert = Point3;
using VertColor = Point3;

inline Point3 operator*(float f, const Point3& p) { return p * f; }
inline float DotProd(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Point3 CrossProd(const Point3& a, const Point3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Point3 Normalize(const Point3& p) { return p.Normalize(); }

struct Point4 {
  float x = 0, y = 0, z = 0, w = 0;
  Point4() = default;
  constexpr Point4(float xx, float yy, float zz, float ww) : x(xx), y(yy), z(zz), w(ww) {}
  float& operator[](int i) { return (&x)[i]; }
  const float& operator[](int i) const { return (&x)[i]; }
  bool operator==(const Point4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
};

class Matrix3;

// Unit quaternion (x, y, z, w). MakeMatrix gives the row-vector rotation that turns a point by it.
struct Quat {
  float x = 0, y = 0, z = 0, w = 1;
  Quat() = default;
  constexpr Quat(float xx, float yy, float zz, float ww) : x(xx), y(yy), z(zz), w(ww) {}
  explicit Quat(const Matrix3& m);  // rotation part of an orthonormal matrix
  static Quat FromAxisAngle(const Point3& axis, float radians);
  // The quaternion of Euler angles in radians, applied X first, then Y, then Z.
  static Quat FromEuler(float xRad, float yRad, float zRad);
  void Identity() { x = y = z = 0; w = 1; }
  bool IsIdentity() const { return x == 0 && y == 0 && z == 0 && w == 1; }
  Quat Normalized() const;
  Quat Conjugate() const { return {-x, -y, -z, w}; }
  void MakeMatrix(Matrix3& m) const;
  // Composition in the row-vector sense: (a * b) turns by a first, then by b.
  Quat operator*(const Quat& b) const;
  bool operator==(const Quat& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
};

// Spherical interpolation along the shorter arc.
Quat Slerp(const Quat& a, const Quat& b, float t);

// Scale along axes turned by q.
struct ScaleValue {
  Point3 s{1, 1, 1};
  Quat q;
  ScaleValue() = default;
  ScaleValue(const Point3& scale) : s(scale) {}
  ScaleValue(const Point3& scale, const Quat& axes) : s(scale), q(axes) {}
};

class Matrix3 {
 public:
  Matrix3() { IdentityMatrix(); }  // the host's Matrix3(1)
  explicit Matrix3(int init) { if (init) IdentityMatrix(); else Zero(); }
  Matrix3(const Point3& r0, const Point3& r1, const Point3& r2, const Point3& r3) {
    m[0] = r0; m[1] = r1; m[2] = r2; m[3] = r3;
  }

  void IdentityMatrix();
  void Zero();
  bool IsIdentity() const;
  Point3& operator[](int i) { return m[i]; }
  const Point3& operator[](int i) const { return m[i]; }
  Point3 GetRow(int i) const { return m[i]; }
  void SetRow(int i, const Point3& p) { m[i] = p; }
  // Column i over the four rows: rows 0 to 3 give x, y, z, w of the result.
  Point4 GetColumn(int i) const;
  void SetColumn(int i, const Point4& c);
  Point3 GetTrans() const { return m[3]; }
  void SetTrans(const Point3& p) { m[3] = p; }
  void NoTrans() { m[3] = Point3(0, 0, 0); }
  // Brings each of the three axis rows to unit length; zero rows stay zero.
  void NoScale();
  // Clears rotation and scale, keeping the translation.
  void NoRot();

  // M = T(p) * M: the translation applies before the matrix.
  void PreTranslate(const Point3& p);
  // M = M * T(p).
  void Translate(const Point3& p);
  // M = M * R (R turns about the axis by the angle).
  void RotateX(float angle);
  void RotateY(float angle);
  void RotateZ(float angle);
  // M = M * S.
  void Scale(const Point3& s);

  void Invert();
  Matrix3 operator*(const Matrix3& b) const;
  Matrix3& operator*=(const Matrix3& b) { *this = *this * b; return *this; }
  bool operator==(const Matrix3& o) const;
  bool Equals(const Matrix3& o, float epsilon = 1e-6f) const;

 private:
  Point3 m[4];
};

// A point: rotation, scale and translation.
inline Point3 operator*(const Point3& p, const Matrix3& m) {
  return p.x * m[0] + p.y * m[1] + p.z * m[2] + m[3];
}
// A direction: no translation.
inline Point3 VectorTransform(const Matrix3& m, const Point3& v) {
  return v.x * m[0] + v.y * m[1] + v.z * m[2];
}
Matrix3 Inverse(const Matrix3& m);
// What turns normals under m: the rows of Inverse(m) without its translation, so that n goes by
// the transpose of the inverse of m's axes. Made once, it serves every normal under the same m.
struct NormalMatrix {
  explicit NormalMatrix(const Matrix3& m);
  // n turned and at unit length; zero when m's axes have no inverse.
  Point3 Apply(const Point3& n) const {
    if (singular) return Point3(0, 0, 0);
    return Point3(DotProd(n, rows[0]), DotProd(n, rows[1]), DotProd(n, rows[2])).Normalize();
  }
  Point3 rows[3];
  bool singular = false;
};
// A normal under m: NormalMatrix(m).Apply(n).
Point3 NormalTransform(const Matrix3& m, const Point3& n);
Matrix3 TransMatrix(const Point3& p);
Matrix3 ScaleMatrix(const Point3& s);
Matrix3 RotateXMatrix(float angle);
Matrix3 RotateYMatrix(float angle);
Matrix3 RotateZMatrix(float angle);
// m = R(q) * m: the rotation applies before m.
void PreRotateMatrix(Matrix3& m, const Quat& q);
// m = Q^-1 * S * Q * m with Q the rotation of v.q: scaling along turned axes, applied before m.
void ApplyScaling(Matrix3& m, const ScaleValue& v);

// Decomposition of an affine matrix as the host gives it: A = K(f*k, u) * R(q) * T(t),
// with u the stretch axes, k the scale factors and f the sign of the determinant.
struct AffineParts {
  Point3 t;
  Quat q;
  Quat u;
  Point3 k{1, 1, 1};
  float f = 1;
};
void decomp_affine(Matrix3 A, AffineParts* parts);
