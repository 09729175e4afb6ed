// What a build system gets from `kvdexp export`: the --report JSON, checked against the files
// really written (read back with the project's readers), and the --depfile, checked against the
// files the run really read: the scene, its external buffers and material library, its textures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "format/kvd2_reader.h"
#include "tests/support/export_harness.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, which json::parse
// then rejects with an exception, so an absent report fails its test.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is closed on return, so a program started next sees the whole text.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The side of a PNG image: its width, big-endian at byte 16.
int PngWidth(const std::string& path) {
  const std::string bytes = ReadText(path);
  // The width ends at byte 19; a shorter or absent file gives 0 instead of a read past the end.
  if (bytes.size() < 24) return 0;
  int width = 0;
  // Most significant byte first: 0, 0, 1, 0 gives 256. The cast keeps bytes of 128 and above from
  // turning negative and spoiling the higher bits.
  for (int i = 16; i < 20; ++i) width = width << 8 | static_cast<unsigned char>(bytes[i]);
  return width;
}

struct Depfile {
  std::string target;
  // A set, so neither the order of the inputs nor a repeated name matters to a comparison.
  std::set<std::string> inputs;
};

// Make's syntax: "target: input input", lines continued by a backslash, spaces in names escaped.
Depfile ParseDepfile(const std::string& text) {
  // The last element is the word being built; it starts out empty and is closed by a blank or a
  // newline.
  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
      // Skips both characters and adds nothing. The continuation itself does not end a word; the
      // blanks around it do.
      ++i;
    } else if (c == '\\' && i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '#')) {
      words.back() += text[++i];
    } else if (c == '$' && i + 1 < text.size() && text[i + 1] == '$') {
      // Make writes a literal dollar sign as two, so one of them is kept.
      words.back() += text[++i];
    } else if (c == ' ' || c == '\n') {
      // A new word starts only after a non-empty one, so indentation and runs of blanks leave no
      // empty names.
      if (!words.back().empty()) words.emplace_back();
    } else {
      // A backslash before any other character lands here and is kept as it stands.
      words.back() += c;
    }
  }
  // Text that ends in a newline leaves an empty word open, which would otherwise count as an
  // input.
  if (words.back().empty()) words.pop_back();
  Depfile result;
  // Without a first word that ends in a colon the result stays empty, and the caller's comparison
  // of the target fails.
  if (words.empty() || words[0].back() != ':') return result;
  result.target = words[0].substr(0, words[0].size() - 1);
  result.inputs.insert(words.begin() + 1, words.end());
  return result;
}

// Bare names of the folder's direct entries, without going into subfolders.
std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// One triangle whose positions and texture coordinates lie in an external buffer, with a texture.
const char* const kGltf = R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
 "nodes": [{"mesh": 0, "name": "Tri"}],
 "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1}, "material": 0}]}],
 "materials": [{"name": "Wood", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
 "textures": [{"source": 0}], "images": [{"uri": "wood grain.png"}],
 "buffers": [{"uri": "tri.bin", "byteLength": 60}],
 "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 24}],
 "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
               {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC2"}]})";

std::string TriangleBuffer() {
  // Nine floats of positions, then six of texture coordinates: 36 + 24 = 60 bytes, matching the
  // two bufferViews and the byteLength in kGltf. A change here needs the same change there.
  const float values[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1};
  return std::string(reinterpret_cast<const char*>(values), sizeof values);
}

// GoogleTest builds a new fixture for each test, so every test starts with its own folder and
// inputs.
class BuildRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests export into out, apart from the inputs, so that listing that folder shows just
    // what a run wrote.
    fs::create_directory(work.file("out"));
    const std::string examples = std::string(KVDEXP_SOURCE_DIR) + "/examples/";
    for (const char* name : {"hero.kvscene", "hero_diffuse.png"}) fs::copy_file(examples + name, work.file(name));
    // The copy gets a name with a space, so the depfile test also covers escaping.
    fs::copy_file(examples + "crate.png", work.file("wood grain.png"));
    WriteText(work.file("tri.gltf"), kGltf);
    WriteText(work.file("tri.bin"), TriangleBuffer());
    WriteText(work.file("tri.obj"),
              "mtllib tri.mtl\nusemtl Wood\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n");
    WriteText(work.file("tri.mtl"), "newmtl Wood\nmap_Kd wood grain.png\n");
  }
  // The program runs inside the work folder, so the relative paths in its arguments, report and
  // depfile all start there.
  kvdtest::ProgramRun Run(std::vector<std::string> args) { return kvdtest::RunKvdexpIn(work.path(), args); }
  kvdtest::TempDir work;
};

// Every file the report lists is there with its size and the counts its reader finds, and every
// file the run wrote is listed.
void ExpectReportMatchesTheFiles(const json& report, const std::string& folder) {
  // A failed ASSERT in this function ends only the function; the calling test goes on.
  std::set<std::string> listed;
  for (const json& file : report["files"]) {
    const std::string path = folder + "/" + file["path"].get<std::string>();
    // Reduced to the bare name, to compare with what FilesIn returns.
    listed.insert(fs::path(path).filename().string());
    ASSERT_TRUE(fs::exists(path)) << path;
    EXPECT_EQ(file["size"].get<std::uintmax_t>(), fs::file_size(path)) << path;
    std::string error;
    const std::string kind = file["kind"];
    if (kind == "model") {
      Kvd2Model model;
      ASSERT_TRUE(ReadKvd2ModelFromPath(path, &model, &error)) << error;
      int vertices = 0;
      // The report gives one vertex count per model file, so the meshes are added up.
      for (const Kvd2Mesh& mesh : model.meshes) vertices += mesh.vertexCount;
      EXPECT_EQ(file["meshes"], model.meshCount);
      EXPECT_EQ(file["vertices"], vertices);
      EXPECT_EQ(file["frames"], model.frameCount);
      EXPECT_EQ(file["bones"], model.boneCount);
    } else if (kind == "bones") {
      Kvd2BoneFile bones;
      ASSERT_TRUE(ReadKvd2BoneFileFromPath(path, &bones, &error)) << error;
      EXPECT_EQ(file["bones"], bones.boneCount);
      EXPECT_EQ(file["frames"], bones.frameCount);
    } else {
      // Any kind other than model and bones must be a texture.
      EXPECT_EQ(kind, "texture");
      EXPECT_EQ(file["side"], PngWidth(path)) << path;
    }
  }
  std::set<std::string> written = FilesIn(folder + "/out");
  std::set<std::string> records;
  // The report and the depfile are not listed among the files, so they are set aside. In "model.d"
  // the ".d" is found at 5, which is 7 - 2; "hero.kvd" holds no ".d" at all.
  for (const std::string& name : written)
    if (name.find(".json") != std::string::npos || name.find(".d") == name.size() - 2) records.insert(name);
  // The names were collected first because erasing from the set during the loop over it would
  // invalidate the iterator.
  for (const std::string& name : records) written.erase(name);
  // Equality checks both ways: a listed file that lies elsewhere and a written file that is not
  // listed both fail.
  EXPECT_EQ(listed, written);
}

TEST_F(BuildRecords, ReportNamesTheChoicesTheFilesAndTheMessages) {
  kvdtest::ProgramRun r = Run({"export", "hero.kvscene", "out/hero.kvd", "--bones", "--skin", "--animations",
                               "--from", "2", "--to", "20", "--report", "out/hero.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json report = json::parse(ReadText(work.file("out/hero.json")));
  EXPECT_EQ(report["exitStatus"], 0);
  EXPECT_EQ(report["scene"], "hero.kvscene");
  EXPECT_EQ(report["model"], "out/hero.kvd");
  const json& choices = report["choices"];
  EXPECT_EQ(choices["exportBones"], true);
  EXPECT_EQ(choices["exportSkin"], true);
  EXPECT_EQ(choices["sampleAnimation"], true);
  EXPECT_EQ(choices["animStart"], 2);
  EXPECT_EQ(choices["animEnd"], 20);
  // The --to of 20 moves the end of the model's range alone; the bones' range still ends at 24.
  EXPECT_EQ(choices["boneAnimEnd"], 24);
  EXPECT_EQ(choices["boneFile"], "out/hero.kvdbone");
  EXPECT_EQ(choices["framesPerSecond"], 30);
  ASSERT_EQ(report["files"].size(), 3u);
  ExpectReportMatchesTheFiles(report, work.path());
  EXPECT_EQ(report["tool"], "kvdexp");
  EXPECT_FALSE(report["version"].get<std::string>().empty());
  EXPECT_GT(report["durationSeconds"].get<double>(), 0.0);
  // What the terminal said, the report holds, each with what it is about.
  for (const char* list : {"warnings", "notes"})
    for (const json& message : report[list]) {
      EXPECT_FALSE(message["kind"].get<std::string>().empty()) << message;
      // The object may be an empty string, but it has to be there as a string.
      EXPECT_TRUE(message["object"].is_string()) << message;
      // The text must appear word for word in the error output, so the two cannot drift apart.
      EXPECT_NE(r.err.find(message["text"].get<std::string>()), std::string::npos) << message;
    }
  EXPECT_TRUE(report["errors"].empty());
}

// A run that fails writes no file, its report among them, unless --keep-going asks for the rest;
// a cancelled run writes its report alone.
TEST_F(BuildRecords, ReportOfARunThatFailedOrWasCancelled) {
  // From 7 to 3 is an empty range, which makes the run fail. This run comes before the one with
  // --keep-going, whose failed.json would break the check for no report.
  kvdtest::ProgramRun failed = Run({"export", "hero.kvscene", "out/hero.kvd", "--animations", "--from", "7",
                                    "--to", "3", "--report", "failed.json"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_FALSE(fs::exists(work.file("failed.json")));
  failed = Run({"export", "hero.kvscene", "out/hero.kvd", "--animations", "--from", "7", "--to", "3",
                "--report", "failed.json", "--keep-going"});
  EXPECT_EQ(failed.status, 1);
  json report = json::parse(ReadText(work.file("failed.json")));
  EXPECT_EQ(report["exitStatus"], 1);
  // Compares the whole array, so a second error or an extra key fails too; the order of keys does
  // not matter.
  EXPECT_EQ(report["errors"], json::parse(R"([{"kind": "range", "object": "model file",
      "text": "Sampled range is empty: From 7 is after To 3, no model file written"}])"));
  EXPECT_TRUE(report["files"].empty());

  kvdtest::ProgramRun cancelled = Run({"export", "hero.kvscene", "out/hero.kvd", "--cancel", "--report", "c.json"});
  // Cancelling has its own exit status, 3, apart from the 1 of a failed run.
  EXPECT_EQ(cancelled.status, 3);
  report = json::parse(ReadText(work.file("c.json")));
  EXPECT_EQ(report["exitStatus"], 3);
  EXPECT_EQ(report["confirmed"], false);
  EXPECT_TRUE(report["files"].empty());

  kvdtest::ProgramRun missing =
      Run({"export", "missing.fbx", "out/m.kvd", "--report", "m.json", "--keep-going"});
  EXPECT_EQ(missing.status, 1);
  report = json::parse(ReadText(work.file("m.json")));
  EXPECT_EQ(report["exitStatus"], 1);
  // Asserted before element 0 is read below, so an empty list stops the test here.
  ASSERT_EQ(report["errors"].size(), 1u);
  EXPECT_EQ(report["errors"][0]["kind"], "scene");
  EXPECT_EQ(report["errors"][0]["object"], "missing.fbx");
}

TEST_F(BuildRecords, DepfileNamesEveryFileTheRunRead) {
  struct Case {
    // The scene comes first and the model file second; the second is also the target the depfile
    // must name.
    std::vector<std::string> args;
    std::set<std::string> inputs;
  };
  // The two tri.gltf cases differ in the reader alone and must give the same inputs. The buffer,
  // material library and images are never named on the command line, so the run has to report them
  // itself.
  const Case cases[] = {
      {{"hero.kvscene", "out/hero.kvd"}, {"hero.kvscene", "hero_diffuse.png"}},
      {{"tri.gltf", "out/tri.kvd"}, {"tri.gltf", "tri.bin", "wood grain.png"}},
      {{"tri.gltf", "out/tri.kvd", "--reader", "assimp"}, {"tri.gltf", "tri.bin", "wood grain.png"}},
      {{"tri.obj", "out/obj.kvd"}, {"tri.obj", "tri.mtl", "wood grain.png"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"export"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--depfile", "out/model.d", "--report", "out/model.json"});
    kvdtest::ProgramRun r = Run(args);
    ASSERT_EQ(r.status, 0) << c.args[0] << "\n" << r.err;
    const Depfile depfile = ParseDepfile(ReadText(work.file("out/model.d")));
    EXPECT_EQ(depfile.target, c.args[1]);
    EXPECT_EQ(depfile.inputs, c.inputs) << c.args[0] << "\n" << ReadText(work.file("out/model.d"));
    const json report = json::parse(ReadText(work.file("out/model.json")));
    // The report's inputs must agree with the depfile's; both are compared as sets, so order is
    // free.
    EXPECT_EQ(std::set<std::string>(report["inputs"].begin(), report["inputs"].end()), c.inputs);
    ExpectReportMatchesTheFiles(report, work.path());
    // Empties out for the next case, whose check would otherwise find this case's files written
    // but not listed. FilesIn returns a finished set, so nothing is removed while the folder is
    // being iterated.
    for (const auto& name : FilesIn(work.file("out"))) fs::remove(work.file("out/" + name));
  }
}

}  // namespace
