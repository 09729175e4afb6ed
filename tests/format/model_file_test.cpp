// The model file's bytes: the header of an empty scene as a run writes it, the exact layout of
// the header and a mesh's fixed part, and a hand-built model written and read back unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "format/kvd2_model.h"
#include "format/kvd2_reader.h"
#include "tests/format/sample_models.h"
#include "tests/support/export_harness.h"
#include "tests/support/folder_files.h"

namespace {

std::vector<std::uint8_t> fileBytes(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(ReadFileBytes(path, &bytes, &error)) << error;
  return bytes;
}

std::uint16_t u16At(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

struct EmptySceneCase {
  const char* file;
  int animStart, animEnd;
  bool sampleMatrix;
  const char* name;
  std::uint16_t frames;
};
const EmptySceneCase kEmptyScenes[] = {
    {"model.kvd", 0, 0, true, "model", 1},
    {"ship.low.kvd", 3, 12, false, "ship.low", 10},
    {"noextension", -5, 5, true, "noextension", 11},
};

TEST(ModelFile, EmptySceneIsMagicAndHeaderOnly) {
  for (const auto& c : kEmptyScenes) {
    scene::Scene s;
    kvdtest::TempDir dir;
    KvdExp exporter;
    ExportOptions options = kvdtest::DefaultOptions(c.animStart, c.animEnd);
    options.sampleMatrix = c.sampleMatrix ? 1 : 0;
    kvdtest::PrepareExporter(exporter, s, options);
    const std::string path = dir.file(c.file);
    exporter.WriteModelFile(path.c_str());
    EXPECT_TRUE(s.errors.empty()) << c.file;

    const std::vector<std::uint8_t> bytes = fileBytes(path);
    ASSERT_EQ(bytes.size(), 84u) << c.file;
    std::vector<std::uint8_t> expected(84, 0);
    std::memcpy(expected.data(), "KV2", 4);
    std::memcpy(expected.data() + 4, c.name, std::strlen(c.name));
    expected[68] = static_cast<std::uint8_t>(c.frames);
    expected[69] = static_cast<std::uint8_t>(c.frames >> 8);
    expected[79] = c.sampleMatrix ? 1 : 0;
    EXPECT_EQ(bytes, expected) << c.file;
    exporter.FreeAll();
  }
}

// Every header field at its offset, little-endian, and no byte left to chance.
TEST(ModelFile, HeaderFieldsSitAtTheirOffsets) {
  Kvd2Model model;
  CopyFixedName(model.name, "hdr");
  model.frameCount = 0x0102;
  model.anySkin = 1;
  model.sampleMatrix = 1;
  model.boneCount = 0x0A0B0C0D;
  const std::vector<std::uint8_t> bytes = EncodeKvd2Model(model);
  std::vector<std::uint8_t> expected(84, 0);
  std::memcpy(expected.data(), "KV2\0hdr", 7);
  expected[68] = 0x02, expected[69] = 0x01;
  expected[78] = 1, expected[79] = 1;
  expected[80] = 0x0D, expected[81] = 0x0C, expected[82] = 0x0B, expected[83] = 0x0A;
  EXPECT_EQ(bytes, expected);
}

TEST(ModelFile, HandBuiltModelReadsBackUnchanged) {
  for (bool sampleMatrix : {true, false}) {
    SCOPED_TRACE(sampleMatrix ? "matrix sampling" : "vertex sampling");
    Kvd2Model model = formattest::SampleModel(sampleMatrix);
    kvdtest::TempDir dir;
    const std::string path = dir.file("ship.low.kvd");
    std::string error;
    ASSERT_TRUE(WriteKvd2Model(model, path.c_str(), &error)) << error;

    const std::vector<std::uint8_t> bytes = fileBytes(path);
    EXPECT_EQ(bytes.size(), formattest::ExpectedModelSize(model));
    EXPECT_EQ(bytes, EncodeKvd2Model(model));
    Kvd2Model read;
    ASSERT_TRUE(ReadKvd2Model(bytes.data(), bytes.size(), &read, &error)) << error;
    formattest::ExpectSameModel(model, read);
    EXPECT_EQ(std::string(read.materials[1].textureFile), std::string(63, 'm'));
    EXPECT_EQ(read.tags[0].properties, "");
    EXPECT_EQ(read.tags[1].properties, "speed = 3\r\nlight=on\nend\t");
  }
}

// A writer that may release the meshes' arrays as it encodes them writes the same bytes, and
// leaves each record its counts and texts; a mesh whose vertices are longer than the writer's
// window goes to the file straight from its array, and comes out the same too.
TEST(ModelFile, ReleasingTheMeshesAsTheyAreEncodedWritesTheSameBytes) {
  Kvd2Model large = formattest::SampleModel(false);
  Kvd2Mesh& turret = large.meshes[1];
  turret.vertexCount = 30000;
  turret.vertices.assign(3 * 30000, Kvd2Vertex{});
  for (std::size_t i = 0; i < turret.vertices.size(); ++i)
    turret.vertices[i].position[0] = static_cast<float>(i);
  for (const Kvd2Model& original : {formattest::SampleModel(true), formattest::SampleModel(false), large}) {
    Kvd2Model model = original;
    kvdtest::TempDir dir;
    const std::string path = dir.file("ship.low.kvd");
    std::string error;
    const ForEachSection inTurn = [](std::size_t count, const std::function<void(std::size_t)>& work) {
      for (std::size_t k = count; k-- > 0;) work(k);
    };
    ASSERT_TRUE(WriteKvd2Model(model, path.c_str(), &error, nullptr, inTurn, /*releaseMeshes=*/true))
        << error;
    EXPECT_EQ(fileBytes(path), EncodeKvd2Model(original));
    ASSERT_EQ(model.meshes.size(), original.meshes.size());
    for (std::size_t k = 0; k < model.meshes.size(); ++k) {
      const Kvd2Mesh& mesh = model.meshes[k];
      EXPECT_EQ(mesh.vertexCount, original.meshes[k].vertexCount);
      EXPECT_EQ(mesh.properties, original.meshes[k].properties);
      EXPECT_EQ(mesh.vertices.capacity() + mesh.matrices.capacity() + mesh.strips.capacity() +
                    mesh.weights.capacity(),
                0u);
    }
  }
}

// A model file begun with its first meshes, their arrays given back as they go in, is the file the
// whole model makes, even when a mesh's material key changed after it went in; a begun file whose
// model no longer fits it, or whose mesh was inconsistent, is refused and leaves the old file.
TEST(ModelFile, FileBegunWithTheFirstMeshesIsTheWholeModelsFile) {
  for (bool sampleMatrix : {true, false}) {
    SCOPED_TRACE(sampleMatrix ? "matrix sampling" : "vertex sampling");
    const Kvd2Model original = formattest::SampleModel(sampleMatrix);
    ASSERT_GE(original.meshes.size(), 3u);
    kvdtest::TempDir dir;
    const std::string path = dir.file("ship.kvd");
    // The first two meshes go in ahead, the second with a key its material loses afterwards.
    const auto begin = [&](Kvd2ModelFile& file, Kvd2Model& model) {
      std::vector<Kvd2Mesh> first(model.meshes.begin(), model.meshes.begin() + 1);
      std::vector<Kvd2Mesh> second(model.meshes.begin() + 1, model.meshes.begin() + 2);
      second[0].materialKey = 77;
      EXPECT_TRUE(file.Open(path.c_str(), Kvd2HeadSize(model)));
      EXPECT_TRUE(file.Add(first, model.frameCount, sampleMatrix));
      EXPECT_TRUE(file.Add(second, model.frameCount, sampleMatrix));
      EXPECT_EQ(file.Count(), 2u);
      EXPECT_EQ(first[0].vertices.capacity() + second[0].vertices.capacity(), 0u);
      model.meshes[0] = std::move(first[0]);
      model.meshes[1] = std::move(second[0]);
      model.meshes[1].materialKey = original.meshes[1].materialKey;
    };
    std::string error;
    // As begun, and with a material and a tag more since: the meshes written move behind the
    // longer head.
    for (bool grown : {false, true}) {
      SCOPED_TRACE(grown ? "head grown" : "head as begun");
      Kvd2Model model = original;
      Kvd2ModelFile file;
      begin(file, model);
      Kvd2Model expected = original;
      if (grown) {
        for (Kvd2Model* m : {&model, &expected}) {
          m->materials.push_back(m->materials[0]), ++m->materialCount;
          m->tags.push_back(m->tags[0]), ++m->tagCount;
        }
      }
      ASSERT_TRUE(WriteKvd2Model(model, path.c_str(), &error, nullptr, {}, true, &file)) << error;
      EXPECT_EQ(fileBytes(path), EncodeKvd2Model(expected));
    }

    const std::vector<std::uint8_t> before = fileBytes(path);
    struct Case {
      const char* what;
      std::function<void(Kvd2Model&)> change;  // to the model after the file was begun
      const char* reason;
    };
    const Case cases[] = {
        {"a material fewer", [](Kvd2Model& m) { m.materials.pop_back(), --m.materialCount; }, "head shrank"},
        {"a mesh that went in inconsistent", nullptr, "has 1 vertices where"},
    };
    for (const Case& c : cases) {
      Kvd2Model model = original;
      Kvd2ModelFile file;
      if (c.change) {
        begin(file, model);
        c.change(model);
      } else {
        std::vector<Kvd2Mesh> bad(model.meshes.begin() + 1, model.meshes.begin() + 2);
        bad[0].vertices.resize(1);
        ASSERT_TRUE(file.Open(path.c_str(), Kvd2HeadSize(model)));
        EXPECT_FALSE(file.Add(bad, model.frameCount, sampleMatrix)) << c.what;
      }
      EXPECT_FALSE(WriteKvd2Model(model, path.c_str(), &error, nullptr, {}, true, &file)) << c.what;
      EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
      EXPECT_EQ(fileBytes(path), before) << c.what;
    }
    EXPECT_EQ(kvdtest::NamesIn(dir.path()), std::set<std::string>{"ship.kvd"});
  }
}

// The tag text is L, the text and its NUL; a mesh's fixed part keeps its two gaps zero.
TEST(ModelFile, SectionsCarryLengthsAndZeroGaps) {
  Kvd2Model model = formattest::SampleModel(true);
  model.materials.clear();
  model.materialCount = 0;
  model.tags.resize(1);
  model.tagCount = 1;
  const std::vector<std::uint8_t> bytes = EncodeKvd2Model(model);
  ASSERT_EQ(bytes.size(), formattest::ExpectedModelSize(model));

  const std::size_t tag = 84;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[tag])), "tag_muzzle");
  EXPECT_EQ(bytes[tag + 64], 1u);  // an empty text is L = 1 and a single NUL
  EXPECT_EQ(bytes[tag + 65] | bytes[tag + 66] | bytes[tag + 67] | bytes[tag + 68], 0);

  const std::size_t mesh = tag + 64 + 4 + 1 + 12 * 3;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[mesh])), "hull");
  EXPECT_EQ(u16At(bytes, mesh + 64), 4u);
  EXPECT_EQ(u16At(bytes, mesh + 66), 0u);
  EXPECT_EQ(bytes[mesh + 68], 0xD4);
  EXPECT_EQ(bytes[mesh + 71], 0xA1);
  EXPECT_EQ(bytes[mesh + 72], 1u);
  EXPECT_EQ(bytes[mesh + 73] | bytes[mesh + 74] | bytes[mesh + 75], 0);
  EXPECT_EQ(bytes[mesh + 76], 6u);
  const std::string properties = "line one\nline two";
  EXPECT_EQ(bytes[mesh + 80], properties.size() + 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[mesh + 84])), properties);
  // Colour 0x00RRGGBB is stored blue first.
  const std::size_t colour = mesh + 84 + properties.size() + 1 + 32;
  EXPECT_EQ(bytes[colour], 0x30);
  EXPECT_EQ(bytes[colour + 1], 0x20);
  EXPECT_EQ(bytes[colour + 2], 0x10);
  EXPECT_EQ(bytes[colour + 3], 0x00);
}

struct NameCase {
  std::string text;
  std::string stored;
};

TEST(ModelFile, FixedNamesKeepAtMost63Characters) {
  const NameCase cases[] = {
      {"", ""},
      {"box", "box"},
      {std::string(63, 'a'), std::string(63, 'a')},
      {std::string(64, 'b'), std::string(63, 'b')},
      {std::string(70, 'c'), std::string(63, 'c')},
  };
  for (const auto& c : cases) {
    char field[64];
    std::memset(field, 0x7F, sizeof field);
    CopyFixedName(field, c.text);
    EXPECT_EQ(std::string(field), c.stored) << c.text.size();
    for (std::size_t i = c.stored.size(); i < 64; ++i) EXPECT_EQ(field[i], 0) << c.text.size() << " at " << i;
  }
}

// A model whose counts disagree with its arrays would make a file no reader can walk.
TEST(ModelFile, InconsistentModelIsNotWritten) {
  struct Fault {
    const char* what;
    void (*apply)(Kvd2Model&);
    const char* reason;
  };
  const Fault faults[] = {
      {"mesh count", [](Kvd2Model& m) { m.meshCount = 2; }, "meshes"},
      {"tag positions", [](Kvd2Model& m) { m.tags[1].positions.pop_back(); }, "tag 1"},
      {"vertex array", [](Kvd2Model& m) { m.meshes[1].vertices.pop_back(); }, "mesh 1"},
      {"weight total", [](Kvd2Model& m) { m.meshes[0].weightCount = 5; }, "mesh 0"},
      {"weights without skin", [](Kvd2Model& m) { m.meshes[1].weightCount = 1; }, "mesh 1"},
      {"negative vertices", [](Kvd2Model& m) { m.meshes[2].vertexCount = -1; }, "mesh 2"},
      {"index beyond the vertices", [](Kvd2Model& m) { m.meshes[1].strips.Edit(0)[2] = 3; },
       "names vertex 3"},
      {"negative bones", [](Kvd2Model& m) { m.boneCount = -1; }, "negative bone count"},
  };
  kvdtest::TempDir dir;
  const std::string path = dir.file("m.kvd");
  for (const auto& f : faults) {
    Kvd2Model model = formattest::SampleModel(true);
    f.apply(model);
    std::string error;
    EXPECT_FALSE(WriteKvd2Model(model, path.c_str(), &error)) << f.what;
    EXPECT_NE(error.find(path + ": "), std::string::npos) << error;
    EXPECT_NE(error.find(f.reason), std::string::npos) << f.what << ": " << error;
    EXPECT_FALSE(std::filesystem::exists(path)) << f.what;
  }
}

}  // namespace
