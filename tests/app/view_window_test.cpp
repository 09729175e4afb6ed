// The viewer's window on a virtual X display (Xvfb): keys are pressed through the window's key
// callback, and the window's own picture is captured and checked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/export_harness.h"
#include "tests/support/program_run.h"
#include "tests/viewer/viewer_fixtures.h"

namespace {

using namespace viewertest;

// An Xvfb server on a display number it picks itself (-displayfd), stopped at the end.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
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

class ViewerWindow : public ::testing::Test {
 protected:
  // The window's picture after the keys; the program's exit status must be 0.
  viewer::ViewImage Capture(const std::string& keys) {
    const std::string shot = dir.file("shot.png");
    const kvdtest::ProgramRun run = kvdtest::RunKvdexp(
        {"view", dir.file("moving.kvd"), "--size", "128x128", "--keys", keys, "--screenshot", shot},
        {"", {"DISPLAY=" + display.name, "WAYLAND_DISPLAY="}, 120});
    EXPECT_EQ(run.status, 0) << keys << ": " << run.err;
    viewer::ViewImage image;
    std::string error;
    EXPECT_TRUE(viewer::ReadImageFile(shot, &image, &error)) << error;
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

}  // namespace
