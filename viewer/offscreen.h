// Rendering without a display: an OpenGL context from EGL on Mesa's surfaceless platform (no X
// server, no GPU: the software renderer draws), and a framebuffer of the picture's size.
#pragma once

#include <string>

#include "viewer/view_scene.h"

namespace viewer {

class OffscreenContext {
 public:
  OffscreenContext() = default;
  ~OffscreenContext();
  OffscreenContext(const OffscreenContext&) = delete;
  OffscreenContext& operator=(const OffscreenContext&) = delete;

  // Makes an OpenGL 3.3 core context current; false with the reason when EGL offers none.
  bool Open(std::string* error);

 private:
  void* display = nullptr;
  void* context = nullptr;
};

// A multisampled colour and depth framebuffer, resolved when read. Needs a current context.
class OffscreenTarget {
 public:
  OffscreenTarget(int width, int height);
  ~OffscreenTarget();
  OffscreenTarget(const OffscreenTarget&) = delete;
  OffscreenTarget& operator=(const OffscreenTarget&) = delete;

  void Bind();
  ViewImage Read();

 private:
  int width, height;
  unsigned int samples = 0, resolved = 0;  // framebuffers
  unsigned int buffers[3] = {};            // multisampled colour and depth, resolved colour
};

}  // namespace viewer
