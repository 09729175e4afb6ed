// `kvdexp view` as a user runs it: pictures written without a display, and files the reader
// refuses or that do not fit reported in one line with the right exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "format/kvd2_reader.h"
#include "tests/support/export_harness.h"
#include "tests/support/program_run.h"
#include "tests/viewer/viewer_fixtures.h"

namespace {

using namespace viewertest;

using Result = kvdtest::ProgramRun;

// No display, as on a build machine; ended should it hang.
kvdtest::ProgramOptions NoDisplay() {
  kvdtest::ProgramOptions options;
  options.environment = {"DISPLAY=", "WAYLAND_DISPLAY="};
  options.timeoutSeconds = 120;
  return options;
}

class ViewCommand : public ::testing::Test {
 protected:
  Result View(std::vector<std::string> args) {
    args.insert(args.begin(), "view");
    return kvdtest::RunKvdexp(args, NoDisplay());
  }

  void SetUp() override { WriteModel(dir.file("square.kvd"), SquareModel("gone.png")); }

  kvdtest::TempDir dir;
};

TEST_F(ViewCommand, WritesAPictureWithoutADisplay) {
  Result r =
      View({dir.file("square.kvd"), "--png", dir.file("out.png"), "--size", "40x30", "--turntable", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("gone.png"), std::string::npos) << r.err;  // the checker is shown for it
  viewer::ViewImage picture;
  std::string error;
  ASSERT_TRUE(viewer::ReadImageFile(dir.file("out.png"), &picture, &error)) << error;
  EXPECT_EQ(picture.width, 3 * 40 + 2 * viewer::kSheetGap);
  EXPECT_EQ(picture.height, 30);
  EXPECT_EQ(r.out, dir.file("out.png") + ": " + std::to_string(std::filesystem::file_size(dir.file("out.png"))) +
                       " bytes, 124 x 30 picture\n");
}

// The window system, OpenGL and the viewer's own library are opened for a view only: an export
// and the other commands never load them. The dynamic loader names every library it opens.
TEST_F(ViewCommand, OnlyAViewOpensTheViewersLibraries) {
  const std::string scene = std::string(KVDEXP_SOURCE_DIR) + "/examples/hero.kvscene";
  const auto opened = [this](std::vector<std::string> args) {
    kvdtest::ProgramOptions options = NoDisplay();
    options.folder = dir.path();
    options.environment.push_back("LD_DEBUG=files");
    const Result r = kvdtest::RunKvdexp(args, options);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> libraries;
    for (const char* library : {"libkvdview.so", "libglfw.so", "libepoxy.so", "libEGL.so"})
      if (r.err.find(std::string("file=") + library) != std::string::npos ||
          r.err.find(std::string("/") + library) != std::string::npos)
        libraries.push_back(library);
    return libraries;
  };
  EXPECT_EQ(opened({"export", scene, "hero.kvd", "--bones", "--skin"}), std::vector<std::string>{});
  EXPECT_EQ(opened({"info", dir.file("hero.kvd")}), std::vector<std::string>{});
  const std::vector<std::string> viewing =
      opened({"view", dir.file("hero.kvd"), "--png", dir.file("hero.png")});
  EXPECT_NE(std::find(viewing.begin(), viewing.end(), "libkvdview.so"), viewing.end());
  EXPECT_NE(std::find(viewing.begin(), viewing.end(), "libEGL.so"), viewing.end());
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
      {{dir.file("square.kvd"), "--bones", dir.file("bad.kvdbone"), "--png", dir.file("a.png")},
       "bad.kvdbone"},
      {{dir.file("square.kvd"), "--bones", dir.file("short.kvd"), "--png", dir.file("a.png")}, "short.kvd"},
  };
  for (const Case& c : cases) {
    Result r = View(c.args);
    EXPECT_EQ(r.status, 1) << c.names;
    EXPECT_EQ(r.err.rfind("kvdexp: error: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::ifstream(dir.file("a.png")).good());
}

TEST_F(ViewCommand, WrongChoicesAreUsageErrors) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {dir.file("square.kvd"), "--png", dir.file("a.png"), "--frame", "1"},
           {dir.file("square.kvd"), "--png", dir.file("a.png"), "--frames", "0:3"},
           {dir.file("square.kvd"), "--png", dir.file("a.png"), "--frames", "2:1"},
           {dir.file("square.kvd"), "--png", dir.file("a.png"), "--size", "big"},
           {dir.file("square.kvd"), "--png", dir.file("a.png"), "--keys", "w"}}) {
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

// "Open 3D Viewer when finished export." (--viewer) on a machine without a display: the export
// is done as without it, and one line tells how to get a picture of what was written.
TEST(ExportWithViewer, WithoutADisplaySaysHowToGetAPicture) {
  kvdtest::TempDir work;
  std::ofstream(work.file("scene.kvscene")) << R"({"version": 1, "frameRate": 30, "animationRange": [0, 0],
   "materials": [{"name": "Plain", "type": "standard"}],
   "nodes": [{"name": "Box", "material": "Plain", "object": {"type": "mesh", "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]],
                                        "faces": [[0, 1, 2]], "textureVertices": [[0, 0], [1, 0], [0, 1]],
                                        "textureFaces": [[0, 1, 2]]}}]})";
  kvdtest::ProgramOptions options = NoDisplay();
  options.folder = work.path();
  struct Case {
    std::vector<std::string> choices;
    const char* says;  // in the one line
  };
  const Case cases[] = {
      {{"--viewer"}, "kvdexp view out.kvd --png"},
      {{"--viewer", "--no-objects", "--bones"}, "no model file was written"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"export", "scene.kvscene", "out.kvd"};
    args.insert(args.end(), c.choices.begin(), c.choices.end());
    const Result r = kvdtest::RunKvdexp(args, options);
    EXPECT_EQ(r.status, 0) << c.says << r.err;
    // One line, whatever else the export prints.
    const std::size_t at = r.err.find(c.says);
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::size_t start = r.err.rfind('\n', at) + 1, end = r.err.find('\n', at);
    EXPECT_EQ(r.err.find("view"), r.err.find("view", start)) << r.err;
    EXPECT_EQ(r.err.find("view", end), std::string::npos) << r.err;
  }
  Kvd2Model model;
  std::string error;
  EXPECT_TRUE(ReadKvd2ModelFromPath(work.file("out.kvd"), &model, &error)) << error;
}
