// What `info` shows of a file: JSON whose keys are the field names and whose numbers read back
// to the same 32-bit floats, a summary with the bone tree indented, and the two kinds of file
// told apart by their magic.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "format/kvd2_info.h"
#include "format/kvd2_reader.h"
#include "tests/format/sample_models.h"
#include "tests/support/export_harness.h"

namespace {

using Json = nlohmann::ordered_json;

// ordered_json keeps keys in the order they were inserted, so comparing this list checks the order
// of the fields as well as their names. The sorted default json type would lose that order.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> names;
  for (auto it = object.begin(); it != object.end(); ++it) names.push_back(it.key());
  return names;
}

// Each key list is compared whole, so a field that is added, dropped, renamed or moved in the JSON
// fails here.
TEST(FileInfo, ModelJsonNamesTheFileFields) {
  const Json json = ModelToJson(formattest::SampleModel(true));
  EXPECT_EQ(keys(json), (std::vector<std::string>{"name", "frameCount", "meshCount", "materialCount",
                                                  "tagCount", "reservedCount", "anySkin", "sampleMatrix",
                                                  "boneCount", "materials", "tags", "meshes"}));
  EXPECT_EQ(keys(json["materials"][0]), (std::vector<std::string>{"textureFile", "materialKey"}));
  EXPECT_EQ(keys(json["tags"][0]), (std::vector<std::string>{"name", "properties", "positions"}));
  const Json& mesh = json["meshes"][0];
  EXPECT_EQ(keys(mesh),
            (std::vector<std::string>{"name", "vertexCount", "materialKey", "hasSkin", "weightCount",
                                      "properties", "vertices", "matrices", "strips", "weights"}));
  EXPECT_EQ(keys(mesh["vertices"][0]), (std::vector<std::string>{"position", "uv", "normal", "color"}));
  EXPECT_EQ(keys(mesh["weights"][1][0]), (std::vector<std::string>{"weight", "boneIndex"}));

  EXPECT_EQ(json["name"], "ship.low");
  // The top bit of this key is set: it must come out as 2712847316, not as the negative number a
  // signed 32-bit value would give.
  EXPECT_EQ(json["materials"][1]["materialKey"], 0xA1B2C3D4u);
  // The JSON value holds the line breaks and the tab as they are; escaping them is left to the
  // step that prints the text.
  EXPECT_EQ(json["tags"][1]["properties"], "speed = 3\r\nlight=on\nend\t");
  EXPECT_EQ(json["tags"][1]["positions"].size(), 3u);
  EXPECT_EQ(mesh["vertices"][0]["color"], 0x00102030u);
  // With sampled matrices a mesh has one matrix per frame, here three, each a flat list of 16
  // numbers rather than four nested rows.
  EXPECT_EQ(mesh["matrices"].size(), 3u);
  EXPECT_EQ(mesh["matrices"][0].size(), 16u);
  EXPECT_EQ(mesh["matrices"][0][15], 1.0);
  EXPECT_EQ(mesh["strips"], Json::parse("[[0,1,2,3],[3,2,1]]"));
  // A vertex without influences still gets an entry, an empty array, so that the position in
  // "weights" stays the vertex index.
  EXPECT_EQ(mesh["weights"][2], Json::array());
  EXPECT_EQ(mesh["weights"][3][1]["boneIndex"], 0);
}

TEST(FileInfo, BoneJsonNamesTheFileFields) {
  const Json json = BoneFileToJson(formattest::SampleBoneFile(3, 2));
  EXPECT_EQ(keys(json), (std::vector<std::string>{"boneCount", "frameCount", "bones"}));
  EXPECT_EQ(keys(json["bones"][2]), (std::vector<std::string>{"name", "index", "parentIndex", "matrices"}));
  // The root's parent is -1 and must stay signed in the JSON.
  EXPECT_EQ(json["bones"][0]["parentIndex"], -1);
  // 63 characters is the longest name that fits the field together with its closing zero.
  EXPECT_EQ(json["bones"][1]["name"], std::string(63, 'b'));
  EXPECT_EQ(json["bones"][2]["matrices"].size(), 2u);
}

// The floats that lose their last bits to a careless printer: none may change through text.
TEST(FileInfo, FloatsSurviveTheTextRoundTrip) {
  // Each value fails in its own way: -0.0f can lose its sign, the neighbour of 1 needs more than
  // the usual six digits, denorm_min can collapse to 0, and FLT_MAX can round up past the float
  // range. 16777217 is 2^24 + 1, which a float already stores as 16777216.
  const float tricky[] = {0.1f,
                          1.0f / 3.0f,
                          -0.0f,
                          16777217.0f,
                          std::nextafter(1.0f, 2.0f),
                          FLT_MIN,
                          std::numeric_limits<float>::denorm_min(),
                          FLT_MAX,
                          -FLT_MAX,
                          3.14159274f,
                          123456.789f};
  Kvd2BoneFile file = formattest::SampleBoneFile(1, 1);
  // The matrix is filled as 16 floats in a row. The 11 values fit, and the last five elements keep
  // the sample's numbers, which are compared below as well.
  float* m = &file.bones[0].matrices[0].m[0][0];
  for (std::size_t i = 0; i < std::size(tricky); ++i) m[i] = tricky[i];
  // Printing and parsing again is the point: checking the Json object directly would never touch
  // the printed digits.
  const Json back = Json::parse(BoneFileToJson(file).dump(2));
  const Json& numbers = back["bones"][0]["matrices"][0];
  ASSERT_EQ(numbers.size(), 16u);
  for (std::size_t i = 0; i < 16; ++i) {
    const float read = static_cast<float>(numbers[i].get<double>());
    // Comparing bits matters for -0.0f, since == calls it equal to 0.0f and would miss a lost
    // sign.
    EXPECT_TRUE(formattest::SameBits(read, m[i])) << i << ": " << numbers[i].dump() << " for " << m[i];
  }
}

// JSON has no NaN or infinity; they must not silently become null or zero.
TEST(FileInfo, NonFiniteFloatsAreNamed) {
  Kvd2Model model;
  model.frameCount = 1;
  model.tags.resize(1);
  // These three floats are the x, y and z of one frame, so the JSON groups them as the first entry
  // of "positions".
  model.tags[0].positions = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};
  model.tagCount = 1;
  // The names have to be in the Json value already, because the library's dump() prints a
  // non-finite number as null.
  EXPECT_EQ(ModelToJson(model)["tags"][0]["positions"][0], Json::parse(R"(["nan","inf","-inf"])"));
}

// Names are 8-bit text of the artist's code page; JSON needs UTF-8 and must still print.
TEST(FileInfo, EightBitTextPrintsAsUtf8) {
  struct TextCase {
    std::string stored, json;
  };
  // Text that is not valid UTF-8 is taken byte by byte as Latin-1, where each byte from 0x80 up
  // becomes two: 0xE4 gives C3 A4. In the last case E2 82 lacks its third byte, so E2 gives C3 A2
  // and 82 gives C2 82.
  const TextCase cases[] = {
      {"plain", "plain"},
      {"Sch\303\244del", "Sch\303\244del"},  // already UTF-8: kept
      {"Sch\344del", "Sch\303\244del"},      // Latin-1
      {"\xFF\x80", "\xC3\xBF\xC2\x80"},
      {"cut \xE2\x82", "cut \xC3\xA2\xC2\x82"},  // a sequence cut short is not UTF-8
  };
  for (const auto& c : cases) {
    Kvd2BoneFile file = formattest::SampleBoneFile(1, 0);
    CopyFixedName(file.bones[0].name, c.stored);
    const Json json = BoneFileToJson(file);
    EXPECT_EQ(json["bones"][0]["name"].get<std::string>(), c.json) << c.stored;
    // Reading the string back does not check its encoding, but dump() throws on invalid UTF-8, so
    // this catches bytes that were passed on unconverted.
    EXPECT_NO_THROW((void)json.dump());
  }
}

TEST(FileInfo, SummaryListsEveryRecordAndIndentsTheBoneTree) {
  std::ostringstream model;
  PrintModelSummary(formattest::SampleModel(false), model);
  const std::string text = model.str();
  // Each piece is looked up on its own, so neither the order nor the text between them is checked.
  // The key is the decimal form of 0xA1B2C3D4, and a line break inside properties shows as a
  // backslash and an n, which keeps it on one line.
  for (const std::string& line : std::vector<std::string>{
           "model \"ship.low\"", "frames 3, meshes 3, materials 2, tags 2, reserved 0",
           "material 1 \"" + std::string(63, 'm') + "\" key 2712847316", "tag 1 \"tag_engine\": 3 positions",
           "mesh 0 \"hull\": 4 vertices, 3 frames, 2 strips, 7 indices, 6 weights, material key "
           "2712847316",
           "mesh 1 \"turret\": 3 vertices, 3 frames, 2 strips, 3 indices, 0 weights (no skin), material "
           "key 1",
           "properties \"line one\\nline two\""})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;

  Kvd2BoneFile file = formattest::SampleBoneFile(5, 1);  // parents -1, 0, 0, 1, 1
  std::ostringstream bones;
  PrintBoneFileSummary(file, bones);
  // Bones stay in file order and only the indent shows depth: two spaces plus two per ancestor.
  // Bone 3 has ancestors 1 and 0, so it gets six spaces, yet it comes after bone 2 and not
  // directly below its parent.
  EXPECT_EQ(bones.str(),
            "bone file: 5 bones, 1 frames\n"
            "  0 \"Bip01 0\" parent -1\n"
            "    1 \"" +
                std::string(63, 'b') +
                "\" parent 0\n"
                "    2 \"Bip01 2\" parent 0\n"
                "      3 \"Bip01 3\" parent 1\n"
                "      4 \"Bip01 4\" parent 1\n");
}

TEST(FileInfo, TellsTheFilesApartByMagic) {
  kvdtest::TempDir dir;
  std::string error;
  Kvd2Model model = formattest::SampleModel(true);
  ASSERT_TRUE(WriteKvd2Model(model, dir.file("a.kvdbone").c_str(), &error))
      << error;  // a model, whatever its name
  Kvd2BoneFile bones = formattest::SampleBoneFile(2, 1);
  ASSERT_TRUE(WriteKvd2BoneFile(bones, dir.file("b.kvd").c_str(), &error)) << error;

  std::ostringstream out;
  ASSERT_TRUE(PrintKvdInfo(dir.file("a.kvdbone"), true, out, &error)) << error;
  // The expected side goes through text too, so both sides hold numbers as the parser types them.
  EXPECT_EQ(Json::parse(out.str()), Json::parse(ModelToJson(model).dump()));
  // Without emptying the stream the summary would follow the JSON, and the check for its start
  // would fail.
  out.str("");
  ASSERT_TRUE(PrintKvdInfo(dir.file("b.kvd"), false, out, &error)) << error;
  // rfind with position 0 can only match at the beginning, so this is a "starts with" test.
  EXPECT_EQ(out.str().rfind("bone file: 2 bones", 0), 0u) << out.str();

  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // file is read. Four bytes are enough for a whole magic, so it is the wrong magic that gets
  // refused.
  std::ofstream(dir.file("c.kvd"), std::ios::binary) << "PNG?";
  EXPECT_FALSE(PrintKvdInfo(dir.file("c.kvd"), false, out, &error));
  EXPECT_EQ(error, dir.file("c.kvd") + ": neither a model file (\"KV2\") nor a bone file (\"KB2\")");
  // The explicit length keeps the zero byte of the magic, which a plain literal would drop. Five
  // bytes then stand where the 80-byte header should be, so the error names the header at byte 4,
  // just after the magic.
  std::ofstream(dir.file("d.kvd"), std::ios::binary) << std::string("KV2\0", 4) << "short";
  EXPECT_FALSE(PrintKvdInfo(dir.file("d.kvd"), true, out, &error));
  EXPECT_EQ(error.rfind(dir.file("d.kvd") + ": header at byte 4: ", 0), 0u) << error;
}

}  // namespace
