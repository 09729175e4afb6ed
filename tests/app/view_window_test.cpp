// The viewer's window on a virtual X display (Xvfb): keys are pressed through the window's key
// callback, and the window's own picture is captured and checked; and the window an export with
// "Open 3D Viewer when finished export." opens, found, looked at and closed as a user would.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "format/kvd2_reader.h"
#include "tests/support/export_harness.h"
#include "tests/support/program_run.h"
#include "tests/viewer/viewer_fixtures.h"

// Last: Xlib's names (Window, Status, None...) are macros and typedefs that would meet ours.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

using namespace viewertest;

// An Xvfb server on a display number it picks itself (-displayfd), stopped at the end. It keeps
// running as it started when its last client leaves (-noreset): a server that resets then refuses
// the clients that come while it does, and the tests start one program after another on it.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) name = ":" + number;
  }
  ~VirtualDisplay() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  std::string name;  // empty when Xvfb did not start

 private:
  pid_t pid = -1;
};

// The program on the given X display, ended should it hang.
kvdtest::ProgramOptions OnDisplay(const std::string& display, const std::string& folder = "") {
  kvdtest::ProgramOptions options;
  options.folder = folder;
  options.environment = {"DISPLAY=" + display, "WAYLAND_DISPLAY="};
  options.timeoutSeconds = 120;
  return options;
}

class ViewerWindow : public ::testing::Test {
 protected:
  // The window's picture after the keys; the program's exit status must be 0.
  viewer::ViewImage Capture(const std::string& keys) {
    const std::string shot = dir.file("shot.png");
    const kvdtest::ProgramRun run = kvdtest::RunKvdexp(
        {"view", dir.file("moving.kvd"), "--size", "128x128", "--keys", keys, "--screenshot", shot},
        OnDisplay(display.name));
    EXPECT_EQ(run.status, 0) << keys << ": " << run.err;
    viewer::ViewImage image;
    std::string error;
    EXPECT_TRUE(viewer::ReadImageFile(shot, &image, &error)) << error;
    // The summary line a picture gets, as --png gives it.
    EXPECT_EQ(run.out, shot + ": " + std::to_string(std::filesystem::file_size(shot)) + " bytes, " +
                           std::to_string(image.width) + " x " + std::to_string(image.height) + " picture\n");
    return image;
  }

  void SetUp() override {
    ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
    std::string error;
    ASSERT_TRUE(viewer::WritePngFile(dir.file("quarters.png"), QuarterImage(), &error)) << error;
    // Two frames: the square moves to the right in the second.
    Kvd2Model model = SquareModel("quarters.png");
    model.frameCount = 2;
    model.meshes[0].matrices.resize(2);
    model.meshes[0].matrices[1].m[3][0] = 3;
    WriteModel(dir.file("moving.kvd"), model);
  }

  VirtualDisplay display;
  kvdtest::TempDir dir;
};

TEST_F(ViewerWindow, KeysChangeWhatTheWindowShows) {
  const viewer::ViewImage opened = Capture("");
  ASSERT_EQ(opened.width, 128);
  ASSERT_EQ(opened.height, 128);
  const float left = CentreX(opened);
  EXPECT_LT(left, 0.45f);
  EXPECT_GT(Coverage(opened, 0.2f, 0.35f, 0.4f, 0.65f), 0.9f);

  // "." steps to the next frame, where the square stands on the right.
  EXPECT_GT(CentreX(Capture(".")), left + 0.2f);
  // "w" shows the edges only; "w" again, the shaded square.
  EXPECT_LT(Coverage(Capture("w"), 0.2f, 0.35f, 0.4f, 0.65f), 0.5f);
  EXPECT_EQ(Capture("ww").rgba, opened.rgba);
  // "s" colours the strips, "r" after a step and back gives the opened view again.
  EXPECT_NE(Capture("s").rgba, opened.rgba);
  EXPECT_EQ(Capture(".,r").rgba, opened.rgba);
}

// An X client of the test's own on the virtual display, to find, see and close the viewer's window
// as a window manager or a user would.
class DisplayClient {
 public:
  // Xlib's own handler of a failed request ends the process; here a failed look is just no picture.
  explicit DisplayClient(const std::string& name) : display(XOpenDisplay(name.c_str())) {
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~DisplayClient() {
    if (display) XCloseDisplay(display);
  }
  DisplayClient(const DisplayClient&) = delete;
  DisplayClient& operator=(const DisplayClient&) = delete;

  // The top-level window whose title starts with prefix, or 0; its title goes to title.
  Window Find(const std::string& prefix, std::string* title) {
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
      char* name = nullptr;
      if (XFetchName(display, children[i], &name) && name) {
        if (std::string(name).rfind(prefix, 0) == 0) {
          found = children[i];
          *title = name;
        }
        XFree(name);
      }
    }
    if (children) XFree(children);
    return found;
  }

  // The share of the window's pixels that are not the viewer's background.
  float Drawn(Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return 0;
    // Only what stands on the screen can be read back.
    const int width = std::min(attributes.width, WidthOfScreen(attributes.screen) - attributes.x);
    const int height = std::min(attributes.height, HeightOfScreen(attributes.screen) - attributes.y);
    if (width <= 0 || height <= 0) return 0;
    XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image) return 0;
    int drawn = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        drawn += !IsBackground({static_cast<int>((pixel >> 16) & 255), static_cast<int>((pixel >> 8) & 255),
                                static_cast<int>(pixel & 255)});
      }
    XDestroyImage(image);
    return static_cast<float>(drawn) / static_cast<float>(width * height);
  }

  // A key pressed and let go over the window, as the X server delivers a keyboard's.
  void Type(Window window, KeySym key) {
    XKeyEvent event{};
    event.display = display;
    event.window = window;
    event.root = DefaultRootWindow(display);
    event.same_screen = True;
    event.keycode = XKeysymToKeycode(display, key);
    for (int type : {KeyPress, KeyRelease}) {
      event.type = type;
      XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                 reinterpret_cast<XEvent*>(&event));
    }
    XFlush(display);
  }

  // What the window's close button does.
  void Close(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
  }

  Display* display;
};

TEST(ExportWithViewer, OpensTheWindowOnTheWrittenModelAndEndsWhenItCloses) {
  VirtualDisplay virtualDisplay;
  ASSERT_FALSE(virtualDisplay.name.empty()) << "Xvfb did not start";
  kvdtest::TempDir work;
  // The bundled example, copied where the export may write beside it.
  for (const char* name : {"hero.kvscene", "hero_diffuse.png"})
    std::filesystem::copy_file(std::string(KVDEXP_SOURCE_DIR) + "/examples/" + name, work.file(name));
  const kvdtest::ProgramOptions options = OnDisplay(virtualDisplay.name, work.path());
  std::future<kvdtest::ProgramRun> run = std::async(std::launch::async, [&] {
    return kvdtest::RunKvdexp({"export", "hero.kvscene", "out.kvd", "--viewer"}, options);
  });

  // The export has written its files before the window shows them.
  DisplayClient client(virtualDisplay.name);
  ASSERT_NE(client.display, nullptr);
  std::string title;
  Window window = 0;
  float drawn = 0;
  // Until the window shows the model and its title the counts.
  for (int tries = 0; tries < 600 && (drawn == 0 || title.find(" - frame") == std::string::npos); ++tries) {
    if (run.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) break;
    window = client.Find("out.kvd", &title);
    if (window) drawn = client.Drawn(window);
  }
  ASSERT_NE(window, 0u) << "no viewer window; the export said: " << run.get().err;
  EXPECT_NE(title.find("1 mesh"), std::string::npos) << title;
  EXPECT_GT(drawn, 0.0f);
  Kvd2Model model;
  std::string error;
  EXPECT_TRUE(ReadKvd2ModelFromPath(work.file("out.kvd"), &model, &error)) << error;

  client.Close(window);
  const kvdtest::ProgramRun ended = run.get();
  EXPECT_EQ(ended.status, 0) << ended.err;
}

// The window driven through the X server alone: keys typed on it, its picture read back from the
// screen, and Q closing it.
TEST(ViewerWindowOnX, TypedKeysChangeTheScreenAndQCloses) {
  VirtualDisplay virtualDisplay;
  ASSERT_FALSE(virtualDisplay.name.empty()) << "Xvfb did not start";
  kvdtest::TempDir dir;
  WriteModel(dir.file("square.kvd"), SquareModel("gone.png"));
  std::future<kvdtest::ProgramRun> run = std::async(std::launch::async, [&] {
    return kvdtest::RunKvdexp({"view", dir.file("square.kvd"), "--size", "160x120"},
                              OnDisplay(virtualDisplay.name));
  });
  DisplayClient client(virtualDisplay.name);
  ASSERT_NE(client.display, nullptr);

  // Polls the window until wanted holds of its title and the share of it the model covers, the
  // same in two looks running (a picture the window keeps, not one on its way).
  std::string title;
  Window window = 0;
  float drawn = 0;
  auto waitFor = [&](const std::function<bool()>& wanted) {
    float before = -1;
    for (int tries = 0; tries < 300; ++tries) {
      if (run.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) return false;
      window = client.Find("square.kvd", &title);
      drawn = window ? client.Drawn(window) : 0;
      if (window && drawn == before && wanted()) return true;
      before = drawn;
    }
    return false;
  };
  ASSERT_TRUE(waitFor([&] { return drawn > 0.1f && title.find(" - frame") != std::string::npos; }))
      << "no viewer window: " << title;
  const float shaded = drawn;

  client.Type(window, XK_w);
  EXPECT_TRUE(waitFor([&] { return title.find("wireframe") != std::string::npos && drawn < shaded * 0.5f; }))
      << title << ", " << drawn << " of the window drawn, " << shaded << " shaded";
  const float wireframe = drawn;
  client.Type(window, XK_w);
  EXPECT_TRUE(waitFor([&] { return title.find("wireframe") == std::string::npos && drawn > wireframe * 2; }))
      << title << ", " << drawn << " of the window drawn, " << wireframe << " as wireframe";

  client.Type(window, XK_q);
  const kvdtest::ProgramRun ended = run.get();
  EXPECT_EQ(ended.status, 0) << ended.err;
}

}  // namespace
