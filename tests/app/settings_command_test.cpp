// The command line alone decides a run: the plug-in gets a folder of its own for each run, so no
// earlier run's dialog choices reach a later one and nothing is left behind, unless the user
// names a settings file with --settings, which then carries the choices from run to run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/export_harness.h"
#include "tests/support/program_run.h"
#include "tests/support/tag_and_bones_scene.h"

namespace {

namespace fs = std::filesystem;

using kvdtest::kTagAndBonesScene;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file under folder, as paths relative to it.
std::vector<std::string> AllFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.push_back(fs::relative(entry.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

class SettingsCommand : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(work.file("scene.kvscene"), std::ios::binary) << kTagAndBonesScene; }

  // In the work folder, with the system's temporary folder one the test can look into.
  kvdtest::ProgramRun Run(std::vector<std::string> args) {
    kvdtest::ProgramOptions options;
    options.folder = work.path();
    options.environment = {"TMPDIR=" + temporary.path()};
    return kvdtest::RunKvdexp(args, options);
  }
  static std::vector<std::string> Export(std::vector<std::string> choices) {
    std::vector<std::string> args = {"export", "scene.kvscene", "out.kvd"};
    args.insert(args.end(), choices.begin(), choices.end());
    return args;
  }

  kvdtest::TempDir work, temporary;
};

TEST_F(SettingsCommand, PlainExportsAreTheSameWhateverRanBefore) {
  ASSERT_EQ(Run(Export({})).status, 0);
  const std::string first = ReadText(work.file("out.kvd"));
  kvdtest::ProgramRun between = Run(Export({"--bones", "--skin", "--animations", "--sample-matrix"}));
  ASSERT_EQ(between.status, 0) << between.err;
  EXPECT_NE(ReadText(work.file("out.kvd")), first);
  fs::remove(work.file("out.kvdbone"));

  ASSERT_EQ(Run(Export({})).status, 0);
  EXPECT_EQ(ReadText(work.file("out.kvd")), first);
  // Nothing of the plug-in's folder stays: not beside the files, not in the temporary folder.
  EXPECT_EQ(AllFiles(work.path()), (std::vector<std::string>{"out.kvd", "scene.kvscene"}));
  EXPECT_TRUE(AllFiles(temporary.path()).empty());
}

TEST_F(SettingsCommand, SettingsFileRemembersTheChoices) {
  ASSERT_EQ(Run(Export({"--settings", "s.cfg"})).status, 0);
  const std::string first = ReadText(work.file("out.kvd"));
  const std::string defaults = ReadText(work.file("s.cfg"));
  ASSERT_EQ(defaults.size(), 32u);
  EXPECT_EQ(defaults[20], 1);  // "Export object data"

  ASSERT_EQ(Run(Export({"--settings", "s.cfg", "--bones", "--animations"})).status, 0);
  const std::string remembered = ReadText(work.file("s.cfg"));
  EXPECT_EQ(remembered[1], 1);  // "Sample animations"
  EXPECT_EQ(remembered[3], 1);  // "Export bones data"
  fs::remove(work.file("out.kvdbone"));

  // The next plain run with the file samples the animation and writes the bone file again.
  ASSERT_EQ(Run(Export({"--settings", "s.cfg"})).status, 0);
  EXPECT_NE(ReadText(work.file("out.kvd")), first);
  EXPECT_TRUE(fs::exists(work.file("out.kvdbone")));
  EXPECT_EQ(ReadText(work.file("s.cfg")), remembered);

  // A cancelled run leaves the file as it was; a run without the option does not touch it.
  ASSERT_EQ(Run(Export({"--settings", "s.cfg", "--no-bones", "--cancel"})).status, 3);
  EXPECT_EQ(ReadText(work.file("s.cfg")), remembered);
  ASSERT_EQ(Run(Export({"--no-bones"})).status, 0);
  EXPECT_EQ(ReadText(work.file("s.cfg")), remembered);
  EXPECT_TRUE(AllFiles(temporary.path()).empty());
}

TEST_F(SettingsCommand, SettingsFileThatIsNoFileIsAnError) {
  fs::create_directory(work.file("folder.cfg"));
  kvdtest::ProgramRun r = Run(Export({"--settings", "folder.cfg"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("folder.cfg"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(work.file("out.kvd")));
  EXPECT_TRUE(AllFiles(temporary.path()).empty());
}

}  // namespace
