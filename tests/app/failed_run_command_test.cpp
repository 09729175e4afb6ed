// A run that exits 1 writes no file: the model, its bone file, its texture, its report and its
// dependency file already at their targets stay byte for byte as they were, no temporary is
// left, and the last line says so. With --keep-going the rest is written, and the exit is 1 all
// the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/export_harness.h"
#include "tests/support/folder_files.h"
#include "tests/support/program_run.h"
#include "tests/support/textured_box_scene.h"

namespace fs = std::filesystem;

namespace {

using kvdtest::ContentOf;
using kvdtest::WriteText;

// Every file in the folder with its bytes.
std::map<std::string, std::string> filesIn(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const std::string& name : kvdtest::NamesIn(folder)) files[name] = ContentOf(folder + "/" + name);
  return files;
}

struct FailingRun {
  const char* what;
  std::string scene;               // the failing run's scene
  std::vector<std::string> extra;  // its arguments besides the usual ones
  const char* reason;              // what its error line says
};

// An export of scene.kvscene into out/ship.kvd of frames 0 to frames, with its report and
// dependency file.
kvdtest::ProgramRun exportInto(const kvdtest::TempDir& dir, const std::vector<std::string>& extra,
                               int frames) {
  // The bones take the scene's range, 0 to frames, unless the case names one.
  std::vector<std::string> arguments = {"export",  "scene.kvscene",       "out/ship.kvd", "--objects",
                                        "--bones", "--animations",        "--from",       "0",
                                        "--to",    std::to_string(frames)};
  // The report and the dependency file go beside the model, unless the case names its own.
  bool report = false, depfile = false;
  for (const std::string& argument : extra) {
    report = report || argument == "--report";
    depfile = depfile || argument == "--depfile";
  }
  if (!report) arguments.insert(arguments.end(), {"--report", "out/run.json"});
  if (!depfile) arguments.insert(arguments.end(), {"--depfile", "out/run.d"});
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  kvdtest::ProgramOptions options;
  options.folder = dir.path();
  options.timeoutSeconds = 120;
  return kvdtest::RunKvdexp(arguments, options);
}

TEST(FailedRun, LeavesEveryFileAsItWasUnlessToldToKeepGoing) {
  kvdtest::TempDir deep;
  // A bone path longer than the dialog's field keeps.
  std::string longFolder = deep.path();
  while (longFolder.size() < 260) {
    longFolder += "/" + std::string(60, 'd');
    fs::create_directory(longFolder);
  }
  const FailingRun cases[] = {
      {"an empty bone range",
       kvdtest::TexturedBoxScene(6),
       {"--bone-from", "5", "--bone-to", "2"},
       "Bone range is empty: From 5 is after To 2"},
      {"a bone path over the limit",
       kvdtest::TexturedBoxScene(6),
       {"--bone-file", longFolder + "/ship.kvdbone"},
       "a bone path holds at most 258"},
      {"a report in a missing folder",
       kvdtest::TexturedBoxScene(6),
       {"--report", "missing/run.json"},
       "cannot write the report missing/run.json: No such file or directory"},
      {"a dependency file in a missing folder",
       kvdtest::TexturedBoxScene(6),
       {"--depfile", "missing/run.d"},
       "cannot write the dependency file missing/run.d: No such file or directory"},
      {"a texture not found", kvdtest::TexturedBoxScene(6, "gone.png"), {}, "Cannot load texture "},
      {"an object left out",
       kvdtest::TexturedBoxScene(6, ""),
       {},
       "Object [Box] has no material, object left out"},
  };
  for (const FailingRun& c : cases) {
    SCOPED_TRACE(c.what);
    kvdtest::TempDir dir;
    fs::create_directory(dir.file("out"));
    WriteText(dir.file("scene.kvscene"), kvdtest::TexturedBoxScene(4));
    fs::copy_file(std::string(KVDEXP_SOURCE_DIR) + "/examples/hero_diffuse.png", dir.file("wood.png"));
    const kvdtest::ProgramRun good = exportInto(dir, {}, 4);
    ASSERT_EQ(good.status, 0) << good.err;
    const std::map<std::string, std::string> before = filesIn(dir.file("out"));
    ASSERT_EQ(before.size(), 5u);  // model, bone file, texture, report, dependency file

    WriteText(dir.file("scene.kvscene"), c.scene);
    const kvdtest::ProgramRun failed = exportInto(dir, c.extra, 6);
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_NE(failed.err.find(c.reason), std::string::npos) << failed.err;
    const std::string last = "no file written\n";
    EXPECT_TRUE(failed.err.size() > last.size() &&
                failed.err.compare(failed.err.size() - last.size(), last.size(), last) == 0)
        << failed.err;
    EXPECT_TRUE(failed.out.empty()) << failed.out;
    EXPECT_TRUE(filesIn(dir.file("out")) == before) << "a file changed";
    EXPECT_FALSE(fs::exists(longFolder + "/ship.kvdbone"));

    std::vector<std::string> keepGoing = c.extra;
    keepGoing.push_back("--keep-going");
    const kvdtest::ProgramRun kept = exportInto(dir, keepGoing, 6);
    EXPECT_EQ(kept.status, 1) << kept.err;
    EXPECT_NE(kept.err.find(c.reason), std::string::npos) << kept.err;
    EXPECT_EQ(kept.err.find("no file written"), std::string::npos) << kept.err;
    EXPECT_TRUE(ContentOf(dir.file("out/ship.kvd")) != before.at("ship.kvd")) << "the model was not written";
    EXPECT_TRUE(kvdtest::TemporariesIn(dir.file("out")).empty());
  }
}

}  // namespace
