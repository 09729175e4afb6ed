/*
 * Gives the viewer an OpenGL context and a framebuffer where no window exists.
 * OffscreenContext::Open must succeed before an OffscreenTarget is built, since the target makes
 * OpenGL calls from its constructor to its destructor. For each picture the caller binds the
 * target, draws, then calls Read, which resolves the multisampled colour into a plain framebuffer
 * and hands its pixels back through ReadPixels. The EGL display is shared by every
 * OffscreenContext of the process, while each owns its OpenGL context.
 */
#include "viewer/offscreen.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include "viewer/renderer.h"

namespace viewer {

namespace {

// eglGetError reports on the thread's latest EGL call and resets the code, so this has to run
// before any other EGL call follows the failed one.
std::string eglError(const char* step) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
  return std::string("EGL: ") + step + " failed (" + code + ")";
}

EGLDisplay initialiseDisplay() {
  // Asked without a display, EGL lists its client extensions, or returns null where it cannot,
  // hence the null test below.
  const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (extensions && std::string(extensions).find("EGL_MESA_platform_surfaceless") != std::string::npos) {
    EGLDisplay display =
        eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    // A surfaceless display that won't initialise is not the end: control falls through to the
    // default display.
    if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr)) return display;
  }
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr)) return display;
  return EGL_NO_DISPLAY;
}

// Mesa's surfaceless platform needs neither a display server nor a device; without it, the
// default display is tried (a device or a display the system offers). The display stays
// initialised for the rest of the process: terminating it unloads Mesa's driver, which the next
// picture would load again, and leaves the driver's own allocations unreachable.
EGLDisplay openDisplay() {
  // The static runs the initialisation once, even with several threads, and keeps its outcome, a
  // failure included.
  static const EGLDisplay opened = initialiseDisplay();
  return opened;
}

}  // namespace

OffscreenContext::~OffscreenContext() {
  // Null when Open never got a display, and then there is nothing to release.
  if (!display) return;
  // A context that is still current would only be marked for deletion, so it is released first.
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (context) eglDestroyContext(display, context);
  eglReleaseThread();
}

bool OffscreenContext::Open(std::string* error) {
  EGLDisplay d = openDisplay();
  if (d == EGL_NO_DISPLAY) {
    *error = eglError("opening a display");
    return false;
  }
  // Stored before the steps that can fail, so that the destructor cleans up after a partly
  // finished Open.
  display = d;
  // EGL's default API is OpenGL ES; eglCreateContext below makes a context for whichever API is
  // bound.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    *error = eglError("choosing OpenGL");
    return false;
  }
  const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint found = 0;
  // With no match, found stays 0 and the context is made without a configuration.
  eglChooseConfig(d, configAttributes, &config, 1, &found);
  const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                      3,
                                      EGL_CONTEXT_MINOR_VERSION,
                                      3,
                                      EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                      EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                      EGL_NONE};
  // Rendering goes to framebuffer objects only, so a context without a configuration serves.
  EGLContext c =
      eglCreateContext(d, found > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttributes);
  if (c == EGL_NO_CONTEXT) {
    *error = eglError("creating an OpenGL 3.3 context");
    return false;
  }
  // Kept before it is made current, so a failure there still gets it destroyed.
  context = c;
  if (!eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, c)) {
    *error = eglError("making the context current");
    return false;
  }
  return true;
}

OffscreenTarget::OffscreenTarget(int width, int height) : width(width), height(height) {
  GLint maxSamples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  // Colour and depth take the same sample count, as a framebuffer with differing counts is
  // incomplete.
  const GLsizei count = std::min<GLint>(4, maxSamples);
  glGenRenderbuffers(3, buffers);
  glBindRenderbuffer(GL_RENDERBUFFER, buffers[0]);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, count, GL_RGBA8, width, height);
  glBindRenderbuffer(GL_RENDERBUFFER, buffers[1]);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, count, GL_DEPTH_COMPONENT24, width, height);
  glBindRenderbuffer(GL_RENDERBUFFER, buffers[2]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glGenFramebuffers(1, &samples);
  glBindFramebuffer(GL_FRAMEBUFFER, samples);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers[0]);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, buffers[1]);
  // Has no depth buffer, because Read copies colour alone.
  glGenFramebuffers(1, &resolved);
  glBindFramebuffer(GL_FRAMEBUFFER, resolved);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers[2]);
}

OffscreenTarget::~OffscreenTarget() {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &samples);
  glDeleteFramebuffers(1, &resolved);
  glDeleteRenderbuffers(3, buffers);
}

void OffscreenTarget::Bind() { glBindFramebuffer(GL_FRAMEBUFFER, samples); }

// Leaves the resolved framebuffer bound, so Bind must come again before the next drawing.
ViewImage OffscreenTarget::Read() {
  // glReadPixels cannot read a multisampled framebuffer; the blit averages the samples, and needs
  // both rectangles to be of one size.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, samples);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved);
  glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, resolved);
  return ReadPixels(width, height);
}

}  // namespace viewer
