// `kvdexp view` as a user runs it: pictures written without a display, and files the reader
// refuses or that do not fit reported in one line with the right exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/export_harness.h"
#include "tests/viewer/viewer_fixtures.h"

namespace {

using namespace viewertest;

struct Result {
  int status = -1;
  std::string err;
};

class ViewCommand : public ::testing::Test {
 protected:
  // Runs `kvdexp view` with no display, as on a build machine.
  Result View(const std::vector<std::string>& args) {
    // Each argument goes into single quotes so that the shell passes paths with spaces whole; an
    // argument that itself holds a single quote would end the quoting early, so the tests must not
    // pass one.
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY '" + std::string(KVDEXP_APP_PATH) + "' view";
    for (const std::string& arg : args) command += " '" + arg + "'";
    // The redirection truncates the err file on each run, so a test that calls View several times
    // reads only the messages of the latest run.
    command += " 2>'" + dir.file("err") + "' >/dev/null </dev/null";
    const int raw = std::system(command.c_str());
    std::ifstream in(dir.file("err"));
    // A run ended by a signal gives -1, which matches none of the statuses the tests expect, so a
    // crash can't pass for a refusal.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(std::istreambuf_iterator<char>(in), {})};
  }

  // The model has a single frame, 0, and names a texture that is not written here. If writing
  // fails, the fatal assertion in WriteModel makes GoogleTest skip the test body.
  void SetUp() override { WriteModel(dir.file("square.kvd"), SquareModel("gone.png")); }

  kvdtest::TempDir dir;
};

TEST_F(ViewCommand, WritesAPictureWithoutADisplay) {
  Result r = View({dir.file("square.kvd"), "--png", dir.file("out.png"), "--size", "40x30", "--turntable", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("gone.png"), std::string::npos) << r.err;  // the checker is shown for it
  viewer::ViewImage picture;
  std::string error;
  ASSERT_TRUE(viewer::ReadImageFile(dir.file("out.png"), &picture, &error)) << error;
  // Three turntable views of 40 pixels stand side by side with a gap between neighbours: 120
  // pixels plus two gaps, in one row 30 high.
  EXPECT_EQ(picture.width, 3 * 40 + 2 * viewer::kSheetGap);
  EXPECT_EQ(picture.height, 30);
}

TEST_F(ViewCommand, RefusedFilesAreOneLineAndExitOne) {
  std::ofstream(dir.file("short.kvd"), std::ios::binary) << "KV2";
  std::ofstream(dir.file("bad.kvdbone"), std::ios::binary) << "KB2\0\1\0\0\0";
  struct Case {
    std::vector<std::string> args;
    const char* names;
  };
  const Case cases[] = {
      {{dir.file("short.kvd"), "--png", dir.file("a.png")}, "short.kvd"},
      {{dir.file("missing.kvd"), "--png", dir.file("a.png")}, "missing.kvd"},
      {{dir.file("square.kvd"), "--bones", dir.file("bad.kvdbone"), "--png", dir.file("a.png")}, "bad.kvdbone"},
      {{dir.file("square.kvd"), "--bones", dir.file("short.kvd"), "--png", dir.file("a.png")}, "short.kvd"},
  };
  for (const Case& c : cases) {
    Result r = View(c.args);
    EXPECT_EQ(r.status, 1) << c.names;
    // rfind with position 0 can match only at the start, so this demands that the message begins
    // with the prefix.
    EXPECT_EQ(r.err.rfind("kvdexp: error: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
  }
  // The cases share one output path, so a single look after the loop shows that no refused run
  // left a picture there.
  EXPECT_FALSE(std::ifstream(dir.file("a.png")).good());
}

// Frame 1 and the range 0:3 lie outside the one-frame model, 2:1 runs backwards and "big" is no
// size. These exit with 2, where an unreadable file exits with 1.
TEST_F(ViewCommand, WrongChoicesAreUsageErrors) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {dir.file("square.kvd"), "--png", dir.file("a.png"), "--frame", "1"},
           {dir.file("square.kvd"), "--png", dir.file("a.png"), "--frames", "0:3"},
           {dir.file("square.kvd"), "--png", dir.file("a.png"), "--frames", "2:1"},
           {dir.file("square.kvd"), "--png", dir.file("a.png"), "--size", "big"}}) {
    Result r = View(args);
    EXPECT_EQ(r.status, 2) << args.back() << r.err;
  }
}

TEST_F(ViewCommand, WindowWithoutADisplaySaysHowToGetAPicture) {
  Result r = View({dir.file("square.kvd")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--png"), std::string::npos) << r.err;
}

}  // namespace
