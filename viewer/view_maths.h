// The viewer's small maths: points and 4 x 4 matrices in the files' convention, row vectors on
// the left (p' = p * M, translation in row 3), so that a file's matrices are used as they are.
#pragma once

#include <cmath>

namespace viewer {

struct Vec3 {
  float x = 0, y = 0, z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
inline Vec3 Normalized(Vec3 a) {
  const float n = Length(a);
  return n > 0 ? a * (1.0f / n) : a;
}

struct Mat4 {
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

inline Mat4 ZeroMatrix() {
  Mat4 r;
  for (auto& row : r.m)
    for (float& c : row) c = 0;
  return r;
}

// a then b: p * (a * b) = (p * a) * b.
inline Mat4 operator*(const Mat4& a, const Mat4& b) {
  Mat4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

inline Vec3 TransformPoint(Vec3 p, const Mat4& t) {
  return {p.x * t.m[0][0] + p.y * t.m[1][0] + p.z * t.m[2][0] + t.m[3][0],
          p.x * t.m[0][1] + p.y * t.m[1][1] + p.z * t.m[2][1] + t.m[3][1],
          p.x * t.m[0][2] + p.y * t.m[1][2] + p.z * t.m[2][2] + t.m[3][2]};
}

inline Vec3 TransformVector(Vec3 v, const Mat4& t) {
  return {v.x * t.m[0][0] + v.y * t.m[1][0] + v.z * t.m[2][0],
          v.x * t.m[0][1] + v.y * t.m[1][1] + v.z * t.m[2][1],
          v.x * t.m[0][2] + v.y * t.m[1][2] + v.z * t.m[2][2]};
}

inline Mat4 Translation(Vec3 t) {
  Mat4 r;
  r.m[3][0] = t.x;
  r.m[3][1] = t.y;
  r.m[3][2] = t.z;
  return r;
}

inline Mat4 Scaling(Vec3 s) {
  Mat4 r;
  r.m[0][0] = s.x;
  r.m[1][1] = s.y;
  r.m[2][2] = s.z;
  return r;
}

// Turns by angle radians about the Y axis (x towards -z for a positive angle) or the X axis.
inline Mat4 RotationY(float angle) {
  Mat4 r;
  const float c = std::cos(angle), s = std::sin(angle);
  r.m[0][0] = c;
  r.m[0][2] = -s;
  r.m[2][0] = s;
  r.m[2][2] = c;
  return r;
}

inline Mat4 RotationX(float angle) {
  Mat4 r;
  const float c = std::cos(angle), s = std::sin(angle);
  r.m[1][1] = c;
  r.m[1][2] = s;
  r.m[2][1] = -s;
  r.m[2][2] = c;
  return r;
}

}  // namespace viewer
