// The viewer's orbit camera: it turns about a target point, looks from a distance and frames a
// model's bounds. The files' axes are left-handed with Y up and Z into the screen of the front
// view; the view matrix takes them into OpenGL's right-handed eye space without mirroring.
#pragma once

#include "viewer/view_maths.h"
#include "viewer/view_scene.h"

namespace viewer {

struct Camera {
  Vec3 target;
  float distance = 1;
  float yaw = 0;    // radians about Y; 0 looks along +Z (the front)
  float pitch = 0;  // radians; positive looks down from above
  float fovY = 0.7f;
  float radius = 1;  // of what is framed, for the clipping planes
};

// The default views: the picture's three-quarter view, and the straight front view.
constexpr float kDefaultYaw = -0.6f;
constexpr float kDefaultPitch = 0.35f;

// A camera at yaw and pitch that shows the whole of bounds in a view of aspect width / height.
Camera FrameBounds(const Bounds& bounds, float yaw, float pitch, float aspect);

Vec3 EyePosition(const Camera& camera);
Mat4 ViewMatrix(const Camera& camera);
Mat4 ProjectionMatrix(const Camera& camera, float aspect);

// Mouse moves, in pixels of a view height pixels tall.
void Orbit(Camera& camera, float dx, float dy);
void Pan(Camera& camera, float dx, float dy, float height);
// Positive steps come closer.
void Zoom(Camera& camera, float steps);

}  // namespace viewer
