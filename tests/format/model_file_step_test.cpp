// The model file step of a run: a file that cannot be written is reported with its path and the
// system's reason, leaves no file behind and never spoils a good file already at the path; counts
// the header cannot hold are refused the same way.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "io/atomic_file.h"
#include "format/kvd2_reader.h"
#include "tests/format/sample_models.h"
#include "tests/support/export_harness.h"

namespace fs = std::filesystem;

namespace {

std::set<std::string> listing(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) names.insert(entry.path().string());
  return names;
}

std::vector<std::uint8_t> bytesOf(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(ReadFileBytes(path, &bytes, &error)) << error;
  return bytes;
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Runs WriteModelFile on an empty scene and returns the errors reported to the host.
std::vector<std::string> writeEmptyScene(const std::string& path, ExportOptions options,
                                         void (*addObjects)(KvdExp&) = nullptr) {
  scene::Scene s;
  KvdExp exporter;
  kvdtest::PrepareExporter(exporter, s, options);
  if (addObjects) addObjects(exporter);
  exporter.WriteModelFile(path.c_str());
  exporter.FreeAll();
  return s.errors;
}

TEST(ModelFileStep, UnwritablePathIsReportedAndLeavesNothing) {
  kvdtest::TempDir dir;
  writeText(dir.file("plain.txt"), "not a folder");
  fs::create_directory(dir.file("folder.kvd"));
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {dir.file("missing/m.kvd"), "No such file or directory"},
      {dir.file("plain.txt/m.kvd"), "Not a directory"},
      {dir.file("folder.kvd"), "Is a directory"},
  };
  for (const auto& c : cases) {
    const std::set<std::string> before = listing(dir.path());
    const std::vector<std::string> errors = writeEmptyScene(c.path, kvdtest::DefaultOptions());
    ASSERT_EQ(errors.size(), 1u) << c.path;
    EXPECT_EQ(errors[0], "!!! Cannot write model file " + c.path + ": " + c.reason);
    EXPECT_EQ(listing(dir.path()), before) << c.path;
  }
  EXPECT_TRUE(fs::is_directory(dir.file("folder.kvd")));
}

TEST(ModelFileStep, CountsTheHeaderCannotHoldAreRefused) {
  struct Case {
    const char* what;
    int animStart, animEnd;
    void (*addObjects)(KvdExp&);
    const char* reason;
  };
  // The frame range is the run's to check, before the walk (KvdExp::RangeFits).
  const Case cases[] = {
      {"65536 tags", 0, 0,
       [](KvdExp& e) {
         for (int i = 0; i < 65536; ++i) e.objectList.push_back(new TagObject);
       },
       "65536 tags"},
  };
  kvdtest::TempDir dir;
  const std::string path = dir.file("m.kvd");
  writeText(path, "a good file from an earlier run");
  for (const auto& c : cases) {
    const std::vector<std::string> errors =
        writeEmptyScene(path, kvdtest::DefaultOptions(c.animStart, c.animEnd), c.addObjects);
    ASSERT_EQ(errors.size(), 1u) << c.what;
    EXPECT_EQ(errors[0].rfind("!!! Cannot write model file " + path + ": ", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
    const std::vector<std::uint8_t> after = bytesOf(path);
    EXPECT_EQ(std::string(after.begin(), after.end()), "a good file from an earlier run") << c.what;
  }
  EXPECT_EQ(listing(dir.path()).size(), 1u);
}

TEST(ModelFileStep, LargestFrameCountIsWritten) {
  kvdtest::TempDir dir;
  const std::string path = dir.file("m.kvd");
  EXPECT_TRUE(writeEmptyScene(path, kvdtest::DefaultOptions(1, 65535)).empty());
  Kvd2Model model;
  std::string error;
  ASSERT_TRUE(ReadKvd2ModelFromPath(path, &model, &error)) << error;
  EXPECT_EQ(model.frameCount, 65535);
}

// A write that fails part way (here: the file size limit of the process) must not leave a
// truncated file where the good one was, nor the temporary file beside it.
TEST(ModelFileStep, FailedWriteLeavesTheOldFileWhole) {
  kvdtest::TempDir dir;
  const std::string path = dir.file("ship.kvd");
  Kvd2Model good = formattest::SampleModel(true);
  std::string error;
  ASSERT_TRUE(WriteKvd2Model(good, path.c_str(), &error)) << error;
  const std::vector<std::uint8_t> before = bytesOf(path);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    Kvd2Model other = formattest::SampleModel(false);
    std::string reason;
    const bool written = WriteKvd2Model(other, path.c_str(), &reason);
    _exit(!written && reason == path + ": File too large" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail with the path and the system's reason";
  EXPECT_EQ(bytesOf(path), before);
  EXPECT_EQ(listing(dir.path()), std::set<std::string>{path});
}

// The temporary file beside the target must not need a longer name than the target itself.
TEST(ModelFileStep, LongestFileNameIsWritten) {
  kvdtest::TempDir dir;
  const std::string path = dir.file(std::string(251, 'n') + ".kvd");
  EXPECT_TRUE(writeEmptyScene(path, kvdtest::DefaultOptions()).empty());
  EXPECT_EQ(bytesOf(path).size(), 84u);
  EXPECT_EQ(listing(dir.path()).size(), 1u);
}

TEST(ModelFileStep, ReplacedFileIsTheNewFileAloneWithItsPermissions) {
  kvdtest::TempDir dir;
  const std::string path = dir.file("m.kvd");
  writeText(path, std::string(10000, 'x'));
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  EXPECT_TRUE(writeEmptyScene(path, kvdtest::DefaultOptions()).empty());
  EXPECT_EQ(bytesOf(path).size(), 84u);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(listing(dir.path()).size(), 1u);
}

}  // namespace
