#include "viewer/camera.h"

#include <algorithm>
#include <cmath>

namespace viewer {

namespace {

constexpr float kPitchLimit = 1.55f;

// Right, up and forward of the camera in the files' left-handed axes.
void basis(const Camera& camera, Vec3* right, Vec3* up, Vec3* forward) {
  *forward = Normalized(camera.target - EyePosition(camera));
  *right = Normalized(Cross({0, 1, 0}, *forward));
  *up = Cross(*forward, *right);
}

}  // namespace

Camera FrameBounds(const Bounds& bounds, float yaw, float pitch, float aspect) {
  Camera camera;
  camera.yaw = yaw;
  camera.pitch = pitch;
  if (bounds.Empty()) return camera;
  camera.target = bounds.Center();
  camera.radius = std::max(Length(bounds.max - bounds.min) * 0.5f, 1e-4f);
  const float fovX = 2 * std::atan(std::tan(camera.fovY / 2) * aspect);
  camera.distance = camera.radius / std::sin(std::min(camera.fovY, fovX) / 2);
  return camera;
}

Vec3 EyePosition(const Camera& c) {
  const Vec3 back{std::sin(c.yaw) * std::cos(c.pitch), std::sin(c.pitch),
                  -std::cos(c.yaw) * std::cos(c.pitch)};
  return c.target + back * c.distance;
}

// Eye space is (right, up, -forward): from left-handed axes to right-handed ones, so that what
// is on the right in the files' front view is on the right of the picture.
Mat4 ViewMatrix(const Camera& camera) {
  Vec3 r, u, f;
  basis(camera, &r, &u, &f);
  const Vec3 eye = EyePosition(camera);
  Mat4 v;
  const Vec3 columns[3] = {r, u, f * -1.0f};
  for (int c = 0; c < 3; ++c) {
    v.m[0][c] = columns[c].x;
    v.m[1][c] = columns[c].y;
    v.m[2][c] = columns[c].z;
    v.m[3][c] = -Dot(eye, columns[c]);
  }
  return v;
}

// OpenGL's perspective matrix, transposed for row vectors.
Mat4 ProjectionMatrix(const Camera& camera, float aspect) {
  const float nearPlane = std::max(camera.distance - 2 * camera.radius, camera.distance * 0.01f);
  const float farPlane = camera.distance + 2 * camera.radius;
  const float f = 1 / std::tan(camera.fovY / 2);
  Mat4 p = ZeroMatrix();
  p.m[0][0] = f / aspect;
  p.m[1][1] = f;
  p.m[2][2] = (farPlane + nearPlane) / (nearPlane - farPlane);
  p.m[2][3] = -1;
  p.m[3][2] = 2 * farPlane * nearPlane / (nearPlane - farPlane);
  return p;
}

void Orbit(Camera& camera, float dx, float dy) {
  camera.yaw -= dx * 0.01f;
  camera.pitch = std::clamp(camera.pitch + dy * 0.01f, -kPitchLimit, kPitchLimit);
}

void Pan(Camera& camera, float dx, float dy, float height) {
  Vec3 r, u, f;
  basis(camera, &r, &u, &f);
  // A pixel at the target's depth.
  const float pixel = 2 * camera.distance * std::tan(camera.fovY / 2) / std::max(height, 1.0f);
  camera.target = camera.target - r * (dx * pixel) + u * (dy * pixel);
}

void Zoom(Camera& camera, float steps) { camera.distance *= std::pow(0.9f, steps); }

}  // namespace viewer
