// The example Ninja build file (examples/build.ninja) run by the real ninja over a copy of the
// examples folder: everything is exported once, an unchanged tree rebuilds nothing, a changed
// texture rebuilds only the model that uses it, and eight jobs at once give the same bytes as one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/export_harness.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The ninja on the PATH, or "".
std::string FindNinja() {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const fs::path candidate = fs::path(folders.substr(start, end - start)) / "ninja";
    if (fs::exists(candidate)) return candidate.string();
    start = end + 1;
  }
  return "";
}

// A copy of the example's build file with its scenes and textures.
void CopyExamples(const std::string& folder) {
  for (const auto& entry : fs::directory_iterator(std::string(KVDEXP_SOURCE_DIR) + "/examples")) {
    const std::string extension = entry.path().extension().string();
    if (extension == ".ninja" || extension == ".kvscene" || extension == ".png")
      fs::copy_file(entry.path(), fs::path(folder) / entry.path().filename());
  }
}

// Every file under out/, by name, with its bytes; a report's duration, which no two runs share,
// left out.
std::map<std::string, std::string> Outputs(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder + "/out")) {
    std::string bytes = ReadText(entry.path().string());
    if (entry.path().extension() == ".json") {
      const std::size_t at = bytes.find("\"durationSeconds\": ");
      if (at != std::string::npos) bytes.erase(at, bytes.find('\n', at) - at);
    }
    files[entry.path().filename().string()] = bytes;
  }
  return files;
}

class NinjaExample : public ::testing::Test {
 protected:
  void SetUp() override {
    ninja = FindNinja();
    if (ninja.empty()) GTEST_SKIP() << "ninja is not installed (scripts/setup.sh installs ninja-build)";
  }
  // ninja in folder, finding this build's kvdexp on the PATH.
  kvdtest::ProgramRun Ninja(const std::string& folder, const std::vector<std::string>& args) {
    kvdtest::ProgramOptions options;
    options.folder = folder;
    const char* path = std::getenv("PATH");
    options.environment = {"PATH=" + fs::path(KVDEXP_APP_PATH).parent_path().string() + ":" + (path ? path : "")};
    return kvdtest::RunProgram(ninja, args, options);
  }
  std::string ninja;
};

TEST_F(NinjaExample, RebuildsWhatChangedAndNothingElse) {
  kvdtest::TempDir tree;
  CopyExamples(tree.path());
  kvdtest::ProgramRun first = Ninja(tree.path(), {"-j", "1"});
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  const std::map<std::string, std::string> built = Outputs(tree.path());
  for (const char* name : {"hero.kvd", "hero.kvdbone", "hero_diffuse.png", "crate.kvd", "crate.png"})
    EXPECT_TRUE(built.count(name)) << name;

  kvdtest::ProgramRun again = Ninja(tree.path(), {});
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_NE(again.out.find("ninja: no work to do."), std::string::npos) << again.out;

  // The crate's texture becomes the hero's: the hero is exported again, the crate is not.
  fs::copy_file(tree.file("crate.png"), tree.file("hero_diffuse.png"), fs::copy_options::overwrite_existing);
  kvdtest::ProgramRun changed = Ninja(tree.path(), {});
  ASSERT_EQ(changed.status, 0) << changed.out << changed.err;
  EXPECT_NE(changed.out.find("kvdexp hero.kvscene"), std::string::npos) << changed.out;
  EXPECT_EQ(changed.out.find("kvdexp crate.kvscene"), std::string::npos) << changed.out;
  const std::map<std::string, std::string> rebuilt = Outputs(tree.path());
  EXPECT_NE(rebuilt.at("hero_diffuse.png"), built.at("hero_diffuse.png"));
  EXPECT_EQ(rebuilt.at("crate.kvd"), built.at("crate.kvd"));
  EXPECT_NE(Ninja(tree.path(), {}).out.find("ninja: no work to do."), std::string::npos);
}

TEST_F(NinjaExample, ManyJobsGiveTheSameBytesAsOne) {
  kvdtest::TempDir serial, parallel;
  CopyExamples(serial.path());
  CopyExamples(parallel.path());
  ASSERT_EQ(Ninja(serial.path(), {"-j", "1"}).status, 0);
  ASSERT_EQ(Ninja(parallel.path(), {"-j", "8"}).status, 0);
  const std::map<std::string, std::string> one = Outputs(serial.path()), eight = Outputs(parallel.path());
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(one, eight);
}

}  // namespace
