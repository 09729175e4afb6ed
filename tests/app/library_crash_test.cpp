// Scenes that crash a library the export reads them with, or make it run away with memory or
// time: the export's process dies or is stopped, and the command says so in one line naming the
// scene, the signal or the limit and the library, exits 1, and leaves no temporary file or
// private folder. Each scene is small and made here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/export_harness.h"
#include "tests/support/folder_files.h"
#include "tests/support/program_run.h"

namespace fs = std::filesystem;

namespace {

using kvdtest::NamesIn;
using kvdtest::WriteText;

std::string Base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    text += kDigits[(group >> 18) & 63];
    text += kDigits[(group >> 12) & 63];
    text += i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
  }
  return text;
}

// An FBX texture that no material uses, whose embedded image is not Base64 (a ';' in it):
// Assimp frees the image's bytes twice.
std::string fbxDoubleFree() {
  return "; FBX 7.4.0 project file\n"
         "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
         "Objects:  {\n"
         "\tVideo: 1, \"Video::Map\", \"Clip\" {\n\t\tType: \"Clip\"\n\t\tFilename: \"map.tga\"\n"
         "\t\tRelativeFilename: \"map.tga\"\n\t\tContent: , \"AAAA;AAA\"\n\t}\n"
         "\tTexture: 2, \"Texture::Map\", \"\" {\n\t\tType: \"TextureVideoClip\"\n\t\tFileName: \"map.tga\"\n"
         "\t\tRelativeFilename: \"map.tga\"\n\t}\n"
         "}\n"
         "Connections:  {\n\tC: \"OO\",1,2\n}\n";
}

// A glTF 1.0 file (which the direct reader leaves to Assimp) whose positions start 100 MB past
// their buffer of 36 bytes: Assimp copies them from there.
std::string gltf1AccessorPastItsBuffer() {
  const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::string data(reinterpret_cast<const char*>(corners), sizeof corners);
  return R"({"asset": {"version": "1.0"},
 "buffers": {"b": {"uri": "data:application/octet-stream;base64,)" +
         Base64(data) + R"(", "byteLength": 36}},
 "bufferViews": {"v": {"buffer": "b", "byteOffset": 0, "byteLength": 36, "target": 34962}},
 "accessors": {"p": {"bufferView": "v", "byteOffset": 100000000, "byteStride": 12, "componentType": 5126,
                     "count": 3, "type": "VEC3"}},
 "meshes": {"m": {"primitives": [{"attributes": {"POSITION": "p"}, "mode": 4}]}},
 "nodes": {"n": {"meshes": ["m"]}},
 "scenes": {"s": {"nodes": ["n"]}}, "scene": "s"})";
}

// 100,000 nodes, each the child of the one before: Assimp walks them by recursion.
std::string gltfChainOfNodes() {
  constexpr int kNodes = 100000;
  std::string nodes;
  for (int i = 0; i < kNodes; ++i) {
    if (i > 0) nodes += ',';
    nodes += "{\"name\":\"n" + std::to_string(i) + "\"";
    if (i + 1 < kNodes) nodes += ",\"children\":[" + std::to_string(i + 1) + "]";
    nodes += '}';
  }
  return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[)" + nodes + "]}";
}

// A Collada triangle turning through 2^31 degrees in a second: Assimp adds a key for every
// quarter turn between two keys, each step a smaller part of the time left, without end.
std::string colladaEndlessTurn() {
  return R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
 <library_geometries><geometry id="tri"><mesh>
  <source id="tri-pos"><float_array id="tri-pos-array" count="9">0 0 0 1 0 0 0 1 0</float_array>
   <technique_common><accessor source="#tri-pos-array" count="3" stride="3">
    <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
  <vertices id="tri-vtx"><input semantic="POSITION" source="#tri-pos"/></vertices>
  <triangles count="1"><input semantic="VERTEX" source="#tri-vtx" offset="0"/><p>0 1 2</p></triangles>
 </mesh></geometry></library_geometries>
 <library_animations><animation>
  <source id="in"><float_array id="in-array" count="2">0 1</float_array>
   <technique_common><accessor source="#in-array" count="2" stride="1"><param type="float"/></accessor></technique_common></source>
  <source id="out"><float_array id="out-array" count="2">0 2147483647</float_array>
   <technique_common><accessor source="#out-array" count="2" stride="1"><param type="float"/></accessor></technique_common></source>
  <sampler id="turn"><input semantic="INPUT" source="#in"/><input semantic="OUTPUT" source="#out"/></sampler>
  <channel source="#turn" target="Wheel/rotateX.ANGLE"/>
 </animation></library_animations>
 <library_visual_scenes><visual_scene id="scene">
  <node id="Wheel" name="Wheel"><rotate sid="rotateX">1 0 0 0</rotate><instance_geometry url="#tri"/></node>
 </visual_scene></library_visual_scenes>
 <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)";
}

struct CrashCase {
  const char* what;
  const char* file;
  std::string (*scene)();
  std::vector<std::string> options;
  const char* says;    // the line after "kvdexp: error: FILE: "
  const char* signal;  // the signal it names, or null
};

const CrashCase kCrashCases[] = {
    {"an FBX double free",
     "map.fbx",
     fbxDoubleFree,
     {},
     "reading the scene crashed inside the Assimp library",
     "SIGABRT"},
    {"a glTF 1.0 accessor past its buffer",
     "old.gltf",
     gltf1AccessorPastItsBuffer,
     {},
     "reading the scene crashed inside the Assimp library",
     "SIGSEGV"},
    {"a stack overflow on a chain of nodes",
     "chain.gltf",
     gltfChainOfNodes,
     {"--reader", "assimp"},
     "reading the scene crashed inside the Assimp library",
     "SIGSEGV"},
    {"a Collada animation that eats memory",
     "wheel.dae",
     colladaEndlessTurn,
     {"--max-memory", "384M"},
     "reading the scene inside the Assimp library took more memory than the limit of 384 MiB (--max-memory)",
     nullptr},
    {"a Collada animation that takes all the time",
     "wheel.dae",
     colladaEndlessTurn,
     {"--read-timeout", "1.5", "--max-memory", "8G"},
     "reading the scene inside the Assimp library took longer than 1.5 s (--read-timeout)",
     nullptr},
};

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST(LibraryCrash, IsOneErrorLineNamingTheSceneAndLeavesNothing) {
  for (const CrashCase& c : kCrashCases) {
    SCOPED_TRACE(c.what);
    kvdtest::TempDir dir;
    WriteText(dir.file(c.file), c.scene());
    fs::create_directory(dir.file("out"));
    fs::create_directory(dir.file("tmp"));
    std::vector<std::string> arguments = {"export", c.file, "out/model.kvd", "--bones", "--animations"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    kvdtest::ProgramOptions options;
    options.folder = dir.path();
    options.environment = {"TMPDIR=" + dir.file("tmp")};
    options.timeoutSeconds = 120;
    const kvdtest::ProgramRun run = kvdtest::RunKvdexp(arguments, options);
    EXPECT_EQ(run.status, 1) << run.err;
    // What the library or the sanitizers print of it comes first; the command's line is the one
    // error, and the last line.
    const std::vector<std::string> lines = LinesOf(run.err);
    int errors = 0;
    for (const std::string& line : lines) errors += line.rfind("kvdexp: error: ", 0) == 0;
    EXPECT_EQ(errors, 1) << run.err;
    ASSERT_FALSE(lines.empty());
    const std::string& said = lines.back();
    const std::string start = std::string("kvdexp: error: ") + c.file + ": " + c.says;
    EXPECT_EQ(said.rfind(start, 0), 0u) << said;
    EXPECT_NE(said.find("; no file written"), std::string::npos) << said;
    if (c.signal) {
      // The sanitizers end a bad access they catch themselves, with their abort.
      bool named = said.find(std::string(" (") + c.signal + ")") != std::string::npos;
#ifdef KVDEXP_SANITIZED
      named = named || said.find(" (SIGABRT)") != std::string::npos;
#endif
      EXPECT_TRUE(named) << said;
    }
    EXPECT_EQ(NamesIn(dir.file("out")), std::set<std::string>{});
    EXPECT_EQ(NamesIn(dir.file("tmp")), std::set<std::string>{}) << "a private folder was left";
  }
}

// A glTF triangle whose texture is a PNG embedded in the file and cut short after 60 bytes.
std::string gltfWithPngCutShort() {
  const std::string png =
      kvdtest::ContentOf(std::string(KVDEXP_SOURCE_DIR) + "/examples/hero_diffuse.png").substr(0, 60);
  const float data[15] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1};
  const std::string buffer(reinterpret_cast<const char*>(data), sizeof data);
  return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
 "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1}, "material": 0}]}],
 "materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
 "textures": [{"source": 0}], "images": [{"uri": "data:image/png;base64,)" +
         Base64(png) + R"("}],
 "buffers": [{"uri": "data:application/octet-stream;base64,)" +
         Base64(buffer) + R"(", "byteLength": 60}],
 "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 24}],
 "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
               {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC2"}]})";
}

// DevIL keeps the rows of an image libpng gave up on: a leak of the library's, which the
// sanitizer pass suppresses. The stacks are unwound in full here so that the suppression can
// tell it by DevIL's reading function; a leak of ours would still be reported, and end the run
// with a second line.
TEST(LibraryCrash, ADamagedEmbeddedImageIsOneErrorWithoutALeak) {
  kvdtest::TempDir dir;
  WriteText(dir.file("cut.gltf"), gltfWithPngCutShort());
  fs::create_directory(dir.file("tmp"));
  kvdtest::ProgramOptions options;
  options.folder = dir.path();
  const char* sanitizers = std::getenv("ASAN_OPTIONS");
  options.environment = {
      "TMPDIR=" + dir.file("tmp"),
      "ASAN_OPTIONS=" + std::string(sanitizers ? sanitizers : "") + ":fast_unwind_on_malloc=0"};
  const kvdtest::ProgramRun run = kvdtest::RunKvdexp({"export", "cut.gltf", "model.kvd", "-q"}, options);
  EXPECT_EQ(run.status, 1) << run.err;
  // The sanitizers' list of the suppressions they used may follow.
  std::vector<std::string> said;
  for (const std::string& line : LinesOf(run.err))
    if (line.rfind("kvdexp: ", 0) == 0) said.push_back(line);
  // The reason, and the line that says the run wrote nothing.
  ASSERT_EQ(said.size(), 2u) << run.err;
  EXPECT_EQ(said[0].rfind("kvdexp: error: Cannot load texture ", 0), 0u) << run.err;
  EXPECT_EQ(said[1], "kvdexp: error: the export had 1 error, no file written");
  EXPECT_EQ(run.err.find("detected memory leaks"), std::string::npos) << run.err;
  EXPECT_EQ(NamesIn(dir.file("tmp")), std::set<std::string>{}) << "a private folder was left";
}

// A limit on the run's memory is a size; anything else is wrong usage.
TEST(LibraryCrash, TheMemoryLimitIsASize) {
  struct SizeCase {
    const char* size;
    int status;
  };
  const SizeCase cases[] = {{"512M", 1}, {"1.5G", 1}, {"2GiB", 1}, {"65536", 1}, {"0", 2},
                            {"-1G", 2},  {"4X", 2},   {"G", 2},    {"", 2}};
  kvdtest::TempDir dir;
  for (const SizeCase& c : cases) {
    // The scene is missing: a limit that is accepted ends in the loader's error.
    const kvdtest::ProgramRun run =
        kvdtest::RunKvdexpIn(dir.path(), {"export", "missing.kvscene", "model.kvd", "--max-memory", c.size});
    EXPECT_EQ(run.status, c.status) << c.size << ": " << run.err;
  }
  for (const char* seconds : {"0", "-2", "soon"})
    EXPECT_EQ(kvdtest::RunKvdexpIn(dir.path(),
                                   {"export", "missing.kvscene", "model.kvd", "--read-timeout", seconds})
                  .status,
              2)
        << seconds;
}

}  // namespace
