// The model file through the host program: an export that cannot write its model file exits with
// an error naming the path and the reason and leaves nothing, and `info` shows what was written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "format/kvd2_info.h"
#include "format/kvd2_reader.h"
#include "tests/support/export_harness.h"
#include "tests/support/program_run.h"

namespace fs = std::filesystem;

namespace {

// One textured triangle and a helper, animated over frames 0 to 4; the range is wider than the one
// exported below, so an ignored `--from` or `--to` would show in the frame count.
const char* const kScene = R"({"version": 1, "frameRate": 30, "animationRange": [0, 4],
 "materials": [{"name": "Plain", "type": "standard"}],
 "nodes": [
  {"name": "Box", "material": "Plain", "object": {"type": "mesh", "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]],
   "textureVertices": [[0, 0], [1, 0], [0, 1]], "textureFaces": [[0, 1, 2]]}},
  {"name": "tagGun", "transform": {"position": [1, 2, 3]}, "object": {"type": "helper"}}
 ]})";

using Outcome = kvdtest::ProgramRun;

// Runs with the temporary folder as the working folder, so relative paths in the arguments resolve
// there and error texts can be matched against the short names.
Outcome run(const kvdtest::TempDir& dir, const std::vector<std::string>& arguments) {
  return kvdtest::RunKvdexpIn(dir.path(), arguments);
}

TEST(ModelFileCommand, ExportThatCannotWriteExitsWithTheReason) {
  struct Case {
    const char* target;
    const char* reason;
  };
  // Three different obstacles: the parent folder is absent, the parent is a regular file, and the
  // target itself is a folder.
  const Case cases[] = {
      {"missing/out.kvd", "No such file or directory"},
      {"scene.kvscene/out.kvd", "Not a directory"},
      {"folder.kvd", "Is a directory"},
  };
  for (const auto& c : cases) {
    kvdtest::TempDir dir;
    // The unnamed stream closes at the end of the statement, so the scene is fully on disk before
    // the program starts.
    std::ofstream(dir.file("scene.kvscene"), std::ios::binary) << kScene;
    fs::create_directory(dir.file("folder.kvd"));
    const Outcome outcome = run(dir, {"export", "scene.kvscene", c.target, "--no-log-window", "--objects"});
    EXPECT_EQ(outcome.status, 1) << c.target << "\n" << outcome.err;
    EXPECT_NE(outcome.err.find(std::string("Cannot write model file ") + c.target + ": " + c.reason),
              std::string::npos)
        << outcome.err;
    // The absent parent must not be created as a side effect of the failed export.
    EXPECT_FALSE(fs::exists(dir.file("missing")));
    EXPECT_TRUE(fs::is_directory(dir.file("folder.kvd")));
    EXPECT_TRUE(fs::is_empty(dir.file("folder.kvd")));
  }
}

TEST(ModelFileCommand, InfoShowsTheWrittenFile) {
  kvdtest::TempDir dir;
  std::ofstream(dir.file("scene.kvscene"), std::ios::binary) << kScene;
  // Both ends count: 1 to 3 gives 3 - 1 + 1 = 3 frames, where the scene's whole range would give
  // 5.
  ASSERT_EQ(run(dir, {"export", "scene.kvscene", "hero.kvd", "--no-log-window", "--objects", "--animations",
                      "--from", "1", "--to", "3"})
                .status,
            0);
  Kvd2Model model;
  std::string error;
  ASSERT_TRUE(ReadKvd2ModelFromPath(dir.file("hero.kvd"), &model, &error)) << error;
  // The name follows the target `hero.kvd`, not `scene.kvscene`.
  EXPECT_EQ(std::string(model.name), "hero");
  EXPECT_EQ(model.frameCount, 3);

  const Outcome json = run(dir, {"info", "--json", "hero.kvd"});
  ASSERT_EQ(json.status, 0) << json.err;
  // Parsed before comparing, so whitespace in the JSON is free to change; the summary below must
  // match byte for byte.
  EXPECT_EQ(nlohmann::ordered_json::parse(json.out), ModelToJson(model));
  const Outcome summary = run(dir, {"info", "hero.kvd"});
  ASSERT_EQ(summary.status, 0) << summary.err;
  std::ostringstream expected;
  PrintModelSummary(model, expected);
  EXPECT_EQ(summary.out, expected.str());

  // A damaged file is refused with the reader's line.
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(ReadFileBytes(dir.file("hero.kvd"), &bytes, &error)) << error;
  // One missing byte at the end is the smallest truncation.
  bytes.pop_back();
  std::ofstream(dir.file("cut.kvd"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const Outcome cut = run(dir, {"info", "cut.kvd"});
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.err.find("cut.kvd: "), std::string::npos) << cut.err;
  EXPECT_NE(cut.err.find(" at byte "), std::string::npos) << cut.err;
}

}  // namespace
