// The bone file a run writes: its size for the bone range, the cut of long names, and the runs
// that write no bone file or refuse to write one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "format/kvd2_reader.h"
#include "tests/capture/bone_test_scene.h"
#include "tests/support/export_harness.h"

using bonetest::AddBone;
using bonetest::AddDummy;

namespace {

ExportOptions BonesOnly(int from, int to) {
  ExportOptions options = kvdtest::DefaultOptions(0, 0);
  options.boneAnimStart = from;
  options.boneAnimEnd = to;
  options.exportBones = 1;
  options.exportObjects = 0;
  return options;
}

void ThreeBones(scene::Scene& s) { AddBone(s, "c", AddBone(s, "b", AddBone(s, "a"))); }

struct SizeCase {
  int from, to;
  int frames;
  std::size_t bytes;
};
const SizeCase kSizeCases[] = {
    {0, 9, 10, 12 + 3 * (72 + 640)},  // 2148
    {5, 5, 1, 12 + 3 * 136},
    {-4, 2, 7, 12 + 3 * (72 + 7 * 64)},
    {6, 5, 0, 12 + 3 * 72},  // a range of no frame still names the bones
};

// The bone file of a whole run, or for a range of no frame, which the run refuses, the writer's
// own: the records of the set's bones with no matrix.
std::string WriteBones(scene::Scene& s, const SizeCase& c, const kvdtest::TempDir& dir,
                       std::vector<std::string>* hostErrors) {
  const std::string path = dir.file("m.kvdbone");
  if (c.frames > 0) {
    kvdtest::ExportRun run = kvdtest::RunExport(s, BonesOnly(c.from, c.to), dir.file("m.kvd"));
    EXPECT_TRUE(run.boneWritten) << c.from << ".." << c.to << ": " << run.boneError;
    *hostErrors = run.hostErrors;
    return path;
  }
  const std::size_t before = s.errors.size();
  KvdExp exporter;
  kvdtest::PrepareExporter(exporter, s, BonesOnly(c.from, c.to));
  BoneSetObject* set = exporter.ImportBoneData();
  EXPECT_NE(set, nullptr);
  exporter.objectList.push_back(set);
  exporter.WriteBoneFile(path.c_str(), set);
  exporter.FreeAll();
  hostErrors->assign(s.errors.begin() + static_cast<long>(before), s.errors.end());
  return path;
}

TEST(BoneFile, SizeFollowsBonesAndFrames) {
  for (const auto& c : kSizeCases) {
    scene::Scene s;
    ThreeBones(s);
    kvdtest::TempDir dir;
    std::vector<std::string> hostErrors;
    const std::string path = WriteBones(s, c, dir, &hostErrors);
    Kvd2BoneFile read;
    std::string error;
    ASSERT_TRUE(ReadKvd2BoneFileFromPath(path, &read, &error)) << c.from << ".." << c.to << ": " << error;
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes(path, &bytes, &error)) << error;
    EXPECT_EQ(bytes.size(), c.bytes) << c.from << ".." << c.to;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 4), std::string("KB2\0", 4));
    EXPECT_EQ(read.boneCount, 3);
    EXPECT_EQ(read.frameCount, c.frames);
    EXPECT_TRUE(hostErrors.empty());
  }
}

// The run itself refuses a bone range that ends before it starts: an error, and no bone file.
TEST(BoneFile, TheRunRefusesAnEmptyBoneRange) {
  scene::Scene s;
  ThreeBones(s);
  kvdtest::TempDir dir;
  kvdtest::ExportRun run = kvdtest::RunExport(s, BonesOnly(6, 5), dir.file("m.kvd"));
  EXPECT_FALSE(run.boneWritten);
  EXPECT_FALSE(std::filesystem::exists(dir.file("m.kvdbone")));
  EXPECT_EQ(run.hostErrors,
            (std::vector<std::string>{"!!! Bone range is empty: From 6 is after To 5, no bone file written",
                                      "!!! The export had 1 error, no file written"}));
}

TEST(BoneFile, NamesAreCutAt63Characters) {
  const std::string longName = "Bip01 L Forearm Twist " + std::string(48, 'q');
  ASSERT_EQ(longName.size(), 70u);
  scene::Scene s;
  AddBone(s, std::string(63, 'x'), AddBone(s, longName));
  kvdtest::TempDir dir;
  kvdtest::ExportRun run = kvdtest::RunExport(s, BonesOnly(0, 1), dir.file("m.kvd"));
  ASSERT_TRUE(run.boneWritten) << run.boneError;
  ASSERT_EQ(run.bones.boneCount, 2);
  EXPECT_EQ(std::string(run.bones.bones[0].name), longName.substr(0, 63));
  EXPECT_EQ(run.bones.bones[0].name[63], '\0');
  EXPECT_EQ(std::string(run.bones.bones[1].name), std::string(63, 'x'));
}

TEST(BoneFile, BonesWithoutObjectsWriteTheBoneFileAlone) {
  scene::Scene s;
  ThreeBones(s);
  kvdtest::TempDir dir;
  kvdtest::ExportRun run = kvdtest::RunExport(s, BonesOnly(0, 3), dir.file("m.kvd"));
  EXPECT_TRUE(run.boneWritten) << run.boneError;
  EXPECT_FALSE(std::filesystem::exists(dir.file("m.kvd")));
}

TEST(BoneFile, SceneWithoutBonesGetsNoBoneFile) {
  scene::Scene s;
  AddDummy(s, "d");
  kvdtest::TempDir dir;
  kvdtest::ExportRun run = kvdtest::RunExport(s, BonesOnly(0, 3), dir.file("m.kvd"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("m.kvdbone")));
  EXPECT_TRUE(run.hostErrors.empty());
}

// A bone set captured for another range, or a range that ends before it starts, must never give a
// file whose counts disagree with its records; a good file already there is left as it was.
TEST(BoneFile, RefusesWhatItCannotWriteAndSaysSo) {
  scene::Scene s;
  ThreeBones(s);
  kvdtest::TempDir dir;
  const std::string path = dir.file("m.kvdbone");
  ASSERT_TRUE(kvdtest::RunExport(s, BonesOnly(0, 2), dir.file("m.kvd")).boneWritten);
  std::vector<std::uint8_t> good, after;
  std::string error;
  ASSERT_TRUE(ReadFileBytes(path, &good, &error)) << error;

  KvdExp exporter;
  kvdtest::PrepareExporter(exporter, s, BonesOnly(0, 2));
  BoneSetObject* set = exporter.ImportBoneData();
  ASSERT_NE(set, nullptr);
  exporter.objectList.push_back(set);

  struct Refusal {
    const char* what;
    int from, to;
    std::string target;
  };
  const Refusal refusals[] = {
      {"range ends before it starts", 5, 3, path},
      {"set captured for another range", 0, 7, path},
      {"folder that does not exist", 0, 2, dir.file("missing/m.kvdbone")},
  };
  for (const auto& r : refusals) {
    const std::size_t before = s.errors.size();
    exporter.options.boneAnimStart = r.from;
    exporter.options.boneAnimEnd = r.to;
    exporter.WriteBoneFile(r.target.c_str(), set);
    ASSERT_EQ(s.errors.size(), before + 1) << r.what;
    EXPECT_NE(s.errors.back().find("!!! Cannot write bone file " + r.target), std::string::npos)
        << r.what << ": " << s.errors.back();
    ASSERT_TRUE(ReadFileBytes(path, &after, &error)) << error;
    EXPECT_EQ(after, good) << r.what;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
  exporter.FreeAll();
}

}  // namespace
