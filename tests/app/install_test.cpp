// `cmake --install` into a temporary prefix, the tree then moved elsewhere so that nothing of the
// build folder or the first prefix can help: the installed kvdexp finds its plug-in from its own
// place, prints both versions, exports the example and shows it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "format/kvd2_reader.h"
#include "tests/support/export_harness.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;

std::string FindFile(const fs::path& folder, const std::string& name) {
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.path().filename() == name) return entry.path().string();
  return "";
}

TEST(Install, AnInstalledTreeExportsTheExample) {
  kvdtest::TempDir first, elsewhere, work;
  const kvdtest::ProgramRun install =
      kvdtest::RunProgram("/usr/bin/cmake", {"--install", KVDEXP_BINARY_DIR, "--prefix", first.file("usr")});
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  fs::rename(first.file("usr"), elsewhere.file("opt"));
  const std::string program = elsewhere.file("opt/bin/kvdexp");
  ASSERT_TRUE(fs::exists(program));
  const std::string plugin = FindFile(elsewhere.file("opt"), "kvdexp.dle");
  ASSERT_FALSE(plugin.empty());
  EXPECT_FALSE(fs::exists(elsewhere.file("opt/bin/kvdexp.dle")));

  // No setting, no library path: the tree alone.
  kvdtest::ProgramOptions options;
  options.folder = work.path();
  options.environment = {"KVDEXP_PLUGIN=", "LD_LIBRARY_PATH="};
  const kvdtest::ProgramRun version = kvdtest::RunProgram(program, {"--version"}, options);
  ASSERT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, "kvdexp 1.02\nkvdexp.dle 1.02 (" + fs::canonical(plugin).string() + ")\n");

  const std::string scene = std::string(KVDEXP_SOURCE_DIR) + "/examples/hero.kvscene";
  const kvdtest::ProgramRun exported =
      kvdtest::RunProgram(program, {"export", scene, "hero.kvd", "--bones", "--skin", "--animations"}, options);
  ASSERT_EQ(exported.status, 0) << exported.err;
  Kvd2Model model;
  std::string error;
  ASSERT_TRUE(ReadKvd2ModelFromPath(work.file("hero.kvd"), &model, &error)) << error;
  EXPECT_EQ(model.frameCount, 25);
  EXPECT_TRUE(fs::exists(work.file("hero.kvdbone")));
  // The viewer's library is found from the tree as well.
  const kvdtest::ProgramRun viewed = kvdtest::RunProgram(
      program, {"view", "hero.kvd", "--png", "hero_view.png", "--size", "64x64"}, options);
  EXPECT_EQ(viewed.status, 0) << viewed.err;
  EXPECT_TRUE(fs::exists(work.file("hero_view.png")));

  // --plugin and the setting still point elsewhere.
  options.environment = {"KVDEXP_PLUGIN=" + work.file("none.dle")};
  EXPECT_EQ(kvdtest::RunProgram(program, {"--version"}, options).status, 1);
  EXPECT_EQ(kvdtest::RunProgram(program, {"--plugin", plugin, "--version"}, options).status, 0);
}

}  // namespace
