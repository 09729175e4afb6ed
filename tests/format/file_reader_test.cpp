// The reader refuses every damaged model or bone file with one line naming the section, the byte
// offset and the reason: truncated at any byte, trailing bytes, counts that overrun the file and
// records that contradict each other.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "format/kvd2_reader.h"
#include "tests/format/sample_models.h"
#include "tests/support/export_harness.h"

namespace {

// One frame with matrix sampling; a material, a tag with properties "p" and a skinned mesh of
// three vertices and one strip. Its sections start at: material 84, tag 156 (L at 220, text at
// 224, positions at 226), mesh 238 (vertex count 302, skin flag 310, weight count 314, L 318,
// vertices 323, matrix 431, strip count 495, first strip 497, its indices 499, weights 505), end
// 533.
Kvd2Model tinyModel() {
  Kvd2Model model;
  CopyFixedName(model.name, "tiny");
  // With matrix sampling the vertices are stored once, 3 x 36 bytes from 323 to 431, and each
  // frame adds one matrix of 64 bytes, here up to 495.
  model.frameCount = 1;
  model.sampleMatrix = 1;
  model.anySkin = 1;
  model.boneCount = 2;
  model.materials.resize(1);
  CopyFixedName(model.materials[0].textureFile, "a.png");
  model.materials[0].materialKey = 1;
  model.tags.resize(1);
  CopyFixedName(model.tags[0].name, "t");
  model.tags[0].properties = "p";
  // One position of three floats per frame: the 12 bytes from 226 to 238.
  model.tags[0].positions = {1, 2, 3};
  model.meshes.resize(1);
  Kvd2Mesh& mesh = model.meshes[0];
  CopyFixedName(mesh.name, "m");
  mesh.vertexCount = 3;
  mesh.materialKey = 1;
  mesh.hasSkin = 1;
  mesh.vertices = {formattest::Vertex(1, 1), formattest::Vertex(2, 2), formattest::Vertex(3, 3)};
  mesh.matrices = {formattest::Matrix(1)};
  // Index 2 is the highest that three vertices allow, so the damage that writes 3 in its place is
  // the smallest step beyond them.
  mesh.strips = {{0, 1, 2}};
  mesh.weights.resize(3);
  mesh.weights[0].items = {{1.0f, 0}};
  mesh.weights[1].items = {{1.0f, 1}};
  // Counts the influences of all vertices together, not the vertices: one, one and none make 2.
  // The third vertex is still written, as a count of 0.
  mesh.weightCount = 2;
  model.materialCount = model.tagCount = model.meshCount = 1;
  return model;
}

// Overwrites width bytes in place, lowest byte first: the value 2 with width 2 at byte 76 becomes
// 02 00. The size stays the same, so all other offsets remain valid. Nothing checks the range, so
// at + width must lie within the bytes.
void put(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Serves to overwrite all 64 bytes of a fixed name with a letter, so that no NUL is left in it.
// The range must lie within the bytes.
void fill(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t count, std::uint8_t value) {
  std::memset(bytes.data() + at, value, count);
}

// Gives the reader's error, or "accepted" when the read succeeds; that word matches no section
// name, so a damage that slips through fails the caller's comparison. Each refusal is also held to
// two rules here: nothing half read stays in the model, and the error is a single line.
std::string refusal(const std::vector<std::uint8_t>& bytes, Kvd2Read what) {
  Kvd2Model model;
  std::string error;
  if (ReadKvd2Model(bytes.data(), bytes.size(), &model, &error, what)) return "accepted";
  EXPECT_EQ(model.meshes.size() + model.tags.size() + model.materials.size(), 0u);
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  return error;
}

// The whole read's refusal; the outline, which keeps less but checks as much, refuses alike.
std::string modelRefusal(const std::vector<std::uint8_t>& bytes) {
  const std::string error = refusal(bytes, Kvd2Read::kWhole);
  // The two errors must match to the letter, offset included, so a check made in only one of the
  // two reads shows up here.
  EXPECT_EQ(refusal(bytes, Kvd2Read::kOutline), error);
  return error;
}

// The counterpart of refusal for bone files: "accepted" or the error, with no bones left in the
// file after a refusal and no line break in the text.
std::string boneRefusal(const std::vector<std::uint8_t>& bytes) {
  Kvd2BoneFile file;
  std::string error;
  if (ReadKvd2BoneFile(bytes.data(), bytes.size(), &file, &error)) return "accepted";
  EXPECT_TRUE(file.bones.empty());
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  return error;
}

// Pins the offsets that the damage table below writes to. If the layout moved, those damages would
// hit other fields, and this test tells that apart from a fault in the checks. The size is
// asserted first, since the lines after it index up to byte 529.
TEST(FileReader, TinyModelLayoutIsAsDescribed) {
  const std::vector<std::uint8_t> bytes = EncodeKvd2Model(tinyModel());
  ASSERT_EQ(bytes.size(), 533u);
  // The stored length counts the closing NUL: "p" gives 2, and the mesh's empty text at 318 still
  // gives 1.
  EXPECT_EQ(bytes[220], 2u);
  EXPECT_EQ(bytes[224], 'p');
  EXPECT_EQ(bytes[302], 3u);
  EXPECT_EQ(bytes[310], 1u);
  EXPECT_EQ(bytes[314], 2u);
  EXPECT_EQ(bytes[318], 1u);
  EXPECT_EQ(bytes[495], 1u);
  EXPECT_EQ(bytes[497], 3u);
  EXPECT_EQ(bytes[503], 2u);
  EXPECT_EQ(bytes[505], 1u);
  // Two vertices with one influence take 4 + 8 bytes each, so the third vertex's count is at 505 +
  // 24 = 529.
  EXPECT_EQ(bytes[529], 0u);
}

TEST(FileReader, EveryTruncationOfAModelIsRefused) {
  // Both samplings are cut, because they lay out a mesh differently: vertices for every frame, or
  // one set of vertices and a matrix per frame.
  for (bool sampleMatrix : {true, false}) {
    const std::vector<std::uint8_t> whole = EncodeKvd2Model(formattest::SampleModel(sampleMatrix));
    // Starts with the empty file and stops one byte short of the whole, which would be accepted.
    for (std::size_t size = 0; size < whole.size(); ++size) {
      const std::vector<std::uint8_t> prefix(whole.begin(), whole.begin() + static_cast<long>(size));
      const std::string error = modelRefusal(prefix);
      ASSERT_NE(error, "accepted") << size << " of " << whole.size();
      ASSERT_NE(error.find(" at byte "), std::string::npos) << error;
      // A cut must be reported as too few bytes remaining, not as some other contradiction that
      // the missing data might suggest.
      ASSERT_NE(error.find(" remain"), std::string::npos) << error;
    }
  }
}

// One way to spoil an encoded file and the refusal it must lead to, for models and bone files
// alike. The refusal has to begin with where and contain reason somewhere. apply is a plain
// function pointer, so the lambdas in the tables can't capture anything.
struct Damage {
  const char* what;
  void (*apply)(std::vector<std::uint8_t>&);
  const char* where;  // the section and offset the refusal names
  const char* reason;
};

// The offsets are those of tinyModel. A count that is too large is reported where its records
// begin, not where the count is stored: the material count at 72 is refused at 84. Vertex counts
// are signed, so 0xFFFF is negative and 0x7FFF is the largest that can overrun. The influence
// count 0x10000000 times 8 bytes is 2^31, beyond a signed 32-bit size. A wrong weight count shows
// only after the last vertex's weights have been added up, hence byte 533.
const Damage kModelDamage[] = {
    {"magic", [](auto& b) { b[1] = 'X'; }, "magic at byte 0", "not a model file"},
    {"model name without NUL", [](auto& b) { fill(b, 4, 64, 'a'); }, "header at byte 4", "NUL"},
    {"negative bone count", [](auto& b) { put(b, 80, 0xFFFFFFFF, 4); }, "header at byte 80", "negative"},
    {"material count overruns", [](auto& b) { put(b, 72, 0xFFFF, 2); }, "materials at byte 84", "remain"},
    {"texture name without NUL", [](auto& b) { fill(b, 84, 64, 'x'); }, "material 0 at byte 84", "NUL"},
    {"tag count overruns", [](auto& b) { put(b, 74, 0xFFFF, 2); }, "tags at byte 156", "remain"},
    {"tag text length 0", [](auto& b) { put(b, 220, 0, 4); }, "tag 0 properties at byte 220", "NUL"},
    {"tag text overruns", [](auto& b) { put(b, 220, 0xFFFFFFFF, 4); }, "tag 0 properties at byte 224",
     "remain"},
    {"tag text without NUL", [](auto& b) { b[225] = 'q'; }, "tag 0 properties at byte 224", "NUL"},
    {"frame count overruns", [](auto& b) { put(b, 68, 0xFFFF, 2); }, "tag 0 positions at byte 226", "remain"},
    {"reserved count overruns", [](auto& b) { put(b, 76, 0xFFFF, 2); }, "reserved records at byte 238",
     "remain"},
    {"mesh count overruns", [](auto& b) { put(b, 70, 0xFFFF, 2); }, "meshes at byte 238", "remain"},
    {"negative vertex count", [](auto& b) { put(b, 302, 0xFFFF, 2); }, "mesh 0 at byte 302", "negative"},
    {"vertex count overruns", [](auto& b) { put(b, 302, 0x7FFF, 2); }, "mesh 0 vertices at byte 323",
     "remain"},
    {"mesh text overruns", [](auto& b) { put(b, 318, 1000, 4); }, "mesh 0 properties at byte 322", "remain"},
    {"strip count overruns", [](auto& b) { put(b, 495, 0xFFFF, 2); }, "mesh 0 strips at byte 497", "remain"},
    {"index count overruns", [](auto& b) { put(b, 497, 0xFFFF, 2); }, "mesh 0 strips at byte 499", "remain"},
    {"index beyond the vertices", [](auto& b) { put(b, 503, 3, 2); }, "mesh 0 strips at byte 503",
     "vertex 3"},
    {"influence count overruns", [](auto& b) { put(b, 505, 0x10000000, 4); }, "mesh 0 weights at byte 509",
     "remain"},
    {"weight count disagrees", [](auto& b) { put(b, 314, 3, 4); }, "mesh 0 weights at byte 533", "3 weights"},
    {"weights without skin", [](auto& b) { b[310] = 0; }, "mesh 0 at byte 314", "without skin"},
    {"trailing byte", [](auto& b) { b.push_back(0); }, "end of file at byte 533", "1 bytes follow"},
};

TEST(FileReader, DamagedModelIsRefusedNamingTheSection) {
  for (const auto& d : kModelDamage) {
    // Encoded anew for each case, so that damages don't add up.
    std::vector<std::uint8_t> bytes = EncodeKvd2Model(tinyModel());
    d.apply(bytes);
    const std::string error = modelRefusal(bytes);
    // rfind with position 0 matches at the start only, so this asks whether the error begins with
    // the section and offset.
    EXPECT_EQ(error.rfind(d.where, 0), 0u) << d.what << ": " << error;
    EXPECT_NE(error.find(d.reason), std::string::npos) << d.what << ": " << error;
  }
}

// The system never writes reserved records, but a file that has them is read past them.
TEST(FileReader, ReservedRecordsAreSkipped) {
  std::vector<std::uint8_t> bytes = EncodeKvd2Model(tinyModel());
  put(bytes, 76, 2, 2);
  // Two records of 48 bytes, placed between the tags, which end at 238, and the meshes. If they
  // were not skipped, the first mesh's name would be 64 bytes of 0xEE without a NUL.
  bytes.insert(bytes.begin() + 238, 96, 0xEE);
  Kvd2Model model;
  std::string error;
  ASSERT_TRUE(ReadKvd2Model(bytes.data(), bytes.size(), &model, &error)) << error;
  EXPECT_EQ(model.reservedCount, 2);
  Kvd2Model expected = tinyModel();
  expected.reservedCount = 2;
  formattest::ExpectSameModel(expected, model);
}

// Includes frames without bones and bones without frames, where one count is zero and the other is
// not.
struct BoneSizeCase {
  int bones, frames;
};

TEST(FileReader, BoneFileReadsBackAndHasItsSize) {
  const BoneSizeCase cases[] = {{0, 0}, {0, 5}, {1, 1}, {2, 0}, {3, 10}, {7, 3}};
  for (const auto& c : cases) {
    Kvd2BoneFile file = formattest::SampleBoneFile(c.bones, c.frames);
    kvdtest::TempDir dir;
    const std::string path = dir.file("b.kvdbone");
    std::string error;
    ASSERT_TRUE(WriteKvd2BoneFile(file, path.c_str(), &error)) << error;
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes(path, &bytes, &error)) << error;
    // The header takes 12 bytes, and each bone 64 for its name, 4 each for index and parent, and
    // 64 per frame. Three bones of ten frames make 12 + 3 x 712 = 2148 bytes; no bones leave 12
    // whatever the frame count.
    EXPECT_EQ(bytes.size(), 12u + static_cast<std::size_t>(c.bones) * (72 + 64 * c.frames))
        << c.bones << "x" << c.frames;
    // Four bytes are compared, so the literal's closing NUL counts as the last byte of the magic.
    EXPECT_EQ(std::memcmp(bytes.data(), "KB2", 4), 0);
    Kvd2BoneFile read;
    ASSERT_TRUE(ReadKvd2BoneFileFromPath(path, &read, &error)) << error;
    formattest::ExpectSameBoneFile(file, read);
  }
}

// Four bones of two frames take 12 + 4 x 200 = 812 bytes. A cut exactly between two bones, such as
// at 212, leaves only complete records and must still be refused, because the header promises
// four.
TEST(FileReader, EveryTruncationOfABoneFileIsRefused) {
  const std::vector<std::uint8_t> whole = EncodeKvd2BoneFile(formattest::SampleBoneFile(4, 2));
  for (std::size_t size = 0; size < whole.size(); ++size) {
    const std::vector<std::uint8_t> prefix(whole.begin(), whole.begin() + static_cast<long>(size));
    const std::string error = boneRefusal(prefix);
    ASSERT_NE(error, "accepted") << size;
    ASSERT_NE(error.find(" at byte "), std::string::npos) << error;
  }
}

// Three bones of two frames: sections of 200 bytes at 12, 212 and 412; index at +64, parent at +68.
const Damage kBoneDamage[] = {
    {"magic", [](auto& b) { b[0] = 'K', b[1] = 'V'; }, "magic at byte 0", "not a bone file"},
    {"negative bone count", [](auto& b) { put(b, 4, 0xFFFFFFFF, 4); }, "header at byte 4", "negative"},
    {"negative frame count", [](auto& b) { put(b, 8, 0x80000000, 4); }, "header at byte 8", "negative"},
    {"bone count overruns", [](auto& b) { put(b, 4, 0x7FFFFFFF, 4); }, "bones at byte 12", "remain"},
    {"frame count overruns", [](auto& b) { put(b, 8, 0x7FFFFFFF, 4); }, "bones at byte 12", "remain"},
    {"name without NUL", [](auto& b) { fill(b, 212, 64, 'n'); }, "bone 1 at byte 212", "NUL"},
    {"index not its position", [](auto& b) { put(b, 212 + 64, 2, 4); }, "bone 1 at byte 276", "index 2"},
    {"root parent of itself", [](auto& b) { put(b, 12 + 68, 0, 4); }, "bone 0 at byte 80", "not an earlier"},
    {"parent after the bone", [](auto& b) { put(b, 412 + 68, 2, 4); }, "bone 2 at byte 480",
     "not an earlier"},
    {"parent below -1", [](auto& b) { put(b, 212 + 68, 0xFFFFFFFE, 4); }, "bone 1 at byte 280",
     "not an earlier"},
    {"trailing bytes", [](auto& b) { b.resize(b.size() + 3); }, "end of file at byte 612", "3 bytes follow"},
};

// Both overrunning counts are expected at byte 12, before any bone is named, so the size of all
// bones has to be checked first, in a type wide enough for the product. A parent must be -1 or a
// lower index than the bone's own: the bone itself, a later one and -2 are refused.
TEST(FileReader, DamagedBoneFileIsRefusedNamingTheSection) {
  for (const auto& d : kBoneDamage) {
    std::vector<std::uint8_t> bytes = EncodeKvd2BoneFile(formattest::SampleBoneFile(3, 2));
    // The table's offsets hold only for this size, 12 + 3 x 200.
    ASSERT_EQ(bytes.size(), 612u);
    d.apply(bytes);
    const std::string error = boneRefusal(bytes);
    EXPECT_EQ(error.rfind(d.where, 0), 0u) << d.what << ": " << error;
    EXPECT_NE(error.find(d.reason), std::string::npos) << d.what << ": " << error;
  }
}

// The writer must hold a bone file in memory to the same rules as the reader, name the path in its
// error and leave no file behind.
TEST(FileReader, InconsistentBoneFileIsNotWritten) {
  struct Fault {
    const char* what;
    void (*apply)(Kvd2BoneFile&);
  };
  // Each fault breaks one rule of a file with three bones of two frames: four bones announced, one
  // matrix too few, index 5 at position 2, bone 1 as its own parent, and a negative frame count.
  const Fault faults[] = {
      {"count", [](Kvd2BoneFile& f) { f.boneCount = 4; }},
      {"matrices", [](Kvd2BoneFile& f) { f.bones[1].matrices.pop_back(); }},
      {"index", [](Kvd2BoneFile& f) { f.bones[2].index = 5; }},
      {"parent", [](Kvd2BoneFile& f) { f.bones[1].parentIndex = 1; }},
      {"negative frames", [](Kvd2BoneFile& f) { f.frameCount = -1; }},
  };
  kvdtest::TempDir dir;
  // One path serves all faults: as every write must fail, it has to stay absent throughout.
  const std::string path = dir.file("b.kvdbone");
  for (const auto& f : faults) {
    Kvd2BoneFile file = formattest::SampleBoneFile(3, 2);
    f.apply(file);
    std::string error;
    EXPECT_FALSE(WriteKvd2BoneFile(file, path.c_str(), &error)) << f.what;
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << f.what << ": " << error;
    EXPECT_FALSE(std::filesystem::exists(path)) << f.what;
  }
}

// The outline keeps the counts of the whole read and its texts, and none of the bulk.
TEST(FileReader, OutlineKeepsCountsAndNamesOnly) {
  for (bool sampleMatrix : {true, false}) {
    const std::vector<std::uint8_t> bytes = EncodeKvd2Model(formattest::SampleModel(sampleMatrix));
    Kvd2Model whole, outline;
    std::string error;
    ASSERT_TRUE(ReadKvd2Model(bytes.data(), bytes.size(), &whole, &error)) << error;
    ASSERT_TRUE(ReadKvd2Model(bytes.data(), bytes.size(), &outline, &error, Kvd2Read::kOutline)) << error;
    EXPECT_EQ(outline.meshCount, whole.meshCount);
    EXPECT_EQ(outline.frameCount, whole.frameCount);
    EXPECT_EQ(outline.boneCount, whole.boneCount);
    ASSERT_EQ(outline.materials.size(), whole.materials.size());
    EXPECT_STREQ(outline.materials[0].textureFile, whole.materials[0].textureFile);
    ASSERT_EQ(outline.tags.size(), whole.tags.size());
    // Tag positions stay in the outline, although there is one for every frame.
    EXPECT_EQ(outline.tags[0].positions, whole.tags[0].positions);
    ASSERT_EQ(outline.meshes.size(), whole.meshes.size());
    for (std::size_t k = 0; k < whole.meshes.size(); ++k) {
      const Kvd2Mesh &a = whole.meshes[k], &b = outline.meshes[k];
      EXPECT_STREQ(a.name, b.name);
      EXPECT_EQ(a.vertexCount, b.vertexCount);
      EXPECT_EQ(a.hasSkin, b.hasSkin);
      EXPECT_EQ(a.weightCount, b.weightCount);
      EXPECT_EQ(a.properties, b.properties);
      // In an outline vertexCount and weightCount therefore don't tell the sizes of vertices and
      // weights, and must not be used to index them.
      EXPECT_TRUE(b.vertices.empty() && b.matrices.empty() && b.strips.empty() && b.weights.empty());
    }
  }
}

// The texture names of a model at a target are read from its front alone: a file cut behind its
// materials still names them, one cut inside them names none.
TEST(FileReader, MaterialsAreReadFromTheFrontOfAFile) {
  const std::filesystem::path path = std::filesystem::path(testing::TempDir()) / "front.kvd";
  const std::vector<std::uint8_t> bytes = EncodeKvd2Model(tinyModel());
  struct Case {
    std::size_t size;
    bool read;
  };
  // The materials of tinyModel end at 156, so that is the shortest front that can be read and 155
  // is one byte short. 238 cuts behind the tag, 40 inside the header.
  for (const Case& c : {Case{bytes.size(), true}, Case{238, true}, Case{156, true}, Case{155, false},
                        Case{40, false}, Case{0, false}}) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, c.size, f);
    // Closed before the read, since written bytes may wait in the stream's buffer until then.
    std::fclose(f);
    Kvd2Model model;
    std::string error;
    ASSERT_EQ(ReadKvd2ModelFromPath(path, &model, &error, Kvd2Read::kMaterials), c.read) << c.size << ": " << error;
    if (!c.read) continue;
    ASSERT_EQ(model.materials.size(), 1u);
    EXPECT_STREQ(model.materials[0].textureFile, "a.png");
    // Holds for the complete file too: this mode leaves out tags and meshes even when they are
    // there.
    EXPECT_TRUE(model.tags.empty() && model.meshes.empty());
  }
  std::filesystem::remove(path);
}

// The error is exactly the path, a colon and the system's text for the failed open, in each of the
// three ways of reading.
TEST(FileReader, MissingFileNamesPathAndReason) {
  Kvd2Model model;
  std::string error;
  EXPECT_FALSE(ReadKvd2ModelFromPath("/nonexistent/x.kvd", &model, &error));
  EXPECT_EQ(error, "/nonexistent/x.kvd: No such file or directory");
  for (Kvd2Read what : {Kvd2Read::kOutline, Kvd2Read::kMaterials}) {
    EXPECT_FALSE(ReadKvd2ModelFromPath("/nonexistent/x.kvd", &model, &error, what));
    // The same string is passed again and still holds the previous error, so equality also shows
    // that a new error replaces the old one instead of being appended.
    EXPECT_EQ(error, "/nonexistent/x.kvd: No such file or directory");
  }
}

}  // namespace
