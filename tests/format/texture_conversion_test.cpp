// Texture conversion, end to end: real images made here, a scene whose meshes use them, an export,
// and the model's material records and the PNG images beside it read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "format/kvd2_model.h"
#include "format/kvd2_reader.h"
#include "log/export_log.h"
#include "tests/capture/material_test_scene.h"
#include "tests/support/export_harness.h"

using materialtest::FixedText;
using materialtest::LoadImage;
using materialtest::ReadPngHeader;
using materialtest::Standard;
using materialtest::WriteImage;

namespace fs = std::filesystem;

namespace {

struct TextureScene {
  kvdtest::TempDir dir;
  scene::Scene s;
  std::string maps = dir.file("maps");
  std::string out = dir.file("out");

  TextureScene() {
    fs::create_directories(maps);
    fs::create_directories(out);
  }
  std::string map(const std::string& name) const { return maps + "/" + name; }
  std::string beside(const std::string& name) const { return out + "/" + name; }
  void AddMesh(const std::string& name, Mtl* material) { materialtest::AddMeshNode(s, name, material); }
  kvdtest::ExportRun Export(bool keepGoing = false) {
    return kvdtest::RunExport(s, kvdtest::DefaultOptions(), beside("model.kvd"), "", keepGoing);
  }

  // The files beside the model other than the model and bone files.
  std::set<std::string> Images() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(out)) {
      const std::string name = entry.path().filename().string();
      if (name != "model.kvd" && name != "model.kvdbone") names.insert(name);
    }
    return names;
  }
};

std::vector<char> Bytes(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  ReadFileBytes(path, &bytes, &error);
  return std::vector<char>(bytes.begin(), bytes.end());
}

// The record a mesh refers to; fails the test unless exactly one record has the mesh's key.
const Kvd2Material* RecordOf(const Kvd2Model& model, const std::string& meshName) {
  for (const Kvd2Mesh& mesh : model.meshes) {
    if (FixedText(mesh.name) != meshName) continue;
    const Kvd2Material* found = nullptr;
    int matches = 0;
    for (const Kvd2Material& m : model.materials)
      if (m.materialKey == mesh.materialKey) ++matches, found = &m;
    EXPECT_NE(mesh.materialKey, 0u) << meshName;
    EXPECT_EQ(matches, 1) << meshName << " key " << mesh.materialKey;
    return matches == 1 ? found : nullptr;
  }
  ADD_FAILURE() << "no mesh " << meshName;
  return nullptr;
}

void ExpectEveryKeyMatchesOneRecord(const Kvd2Model& model) {
  for (const Kvd2Mesh& mesh : model.meshes) {
    if (mesh.materialKey == 0) continue;
    int matches = 0;
    for (const Kvd2Material& m : model.materials) matches += m.materialKey == mesh.materialKey;
    EXPECT_EQ(matches, 1) << FixedText(mesh.name);
  }
}

// A PNG of 8-bit RGBA, square, of the given side, as the file says and as DevIL reads it.
void ExpectEngineImage(const std::string& path, int side) {
  const materialtest::PngHeader header = ReadPngHeader(path);
  ASSERT_TRUE(header.png) << path;
  EXPECT_EQ(header.width, static_cast<std::uint32_t>(side)) << path;
  EXPECT_EQ(header.height, static_cast<std::uint32_t>(side)) << path;
  EXPECT_EQ(header.bitDepth, 8) << path;
  EXPECT_EQ(header.colourType, 6) << path;  // RGBA
  const materialtest::LoadedImage image = LoadImage(path);
  ASSERT_TRUE(image.ok) << path;
  EXPECT_EQ(image.width, side);
  EXPECT_EQ(image.height, side);
  EXPECT_EQ(image.format, IL_RGBA);
  EXPECT_EQ(image.type, IL_UNSIGNED_BYTE);
}

// The stand-in of an unreadable texture: 8 x 8 of only opaque magenta and black, both present.
void ExpectPlaceholder(const std::string& path) {
  ExpectEngineImage(path, 8);
  const materialtest::LoadedImage image = LoadImage(path);
  int magenta = 0, black = 0;
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    const ILubyte* p = &image.rgba[i];
    magenta += p[0] == 255 && p[1] == 0 && p[2] == 255 && p[3] == 255;
    black += p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 255;
  }
  EXPECT_EQ(magenta + black, 64) << path;
  EXPECT_GT(magenta, 0);
  EXPECT_GT(black, 0);
}

struct SizeCase {
  int w, h, side;
  const char* extension;
};

TEST(TextureConversion, EveryTextureBecomesASquareRgbaPngOfTheSideRuleBesideTheModel) {
  const SizeCase cases[] = {{256, 256, 256, "tga"}, {300, 200, 128, "bmp"}, {640, 480, 256, "tga"},
                            {512, 256, 256, "png"}, {64, 1024, 512, "tga"}, {1024, 1024, 512, "bmp"},
                            {2048, 16, 512, "tga"}, {4, 4, 8, "bmp"},       {1, 1, 8, "tga"}};
  TextureScene t;
  for (const SizeCase& c : cases) {
    const std::string title = "img" + std::to_string(c.w) + "x" + std::to_string(c.h);
    ASSERT_TRUE(WriteImage(t.map(title + "." + c.extension), c.w, c.h));
    t.AddMesh("mesh_" + title, Standard(t.s, "Mat_" + title, t.map(title + "." + c.extension)));
  }
  kvdtest::LogCapture log;
  const kvdtest::ExportRun run = t.Export();
  ASSERT_TRUE(run.modelWritten) << run.modelError;
  EXPECT_TRUE(run.hostErrors.empty());
  ASSERT_EQ(run.model.materialCount, std::size(cases));

  for (const SizeCase& c : cases) {
    const std::string title = "img" + std::to_string(c.w) + "x" + std::to_string(c.h);
    SCOPED_TRACE(title);
    const Kvd2Material* record = RecordOf(run.model, "mesh_" + title);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(FixedText(record->textureFile), title + ".png");
    EXPECT_TRUE(log.contains("inserting material file [" + title + ".png]"));
    ExpectEngineImage(t.beside(title + ".png"), c.side);
    if (c.w >= 4 && c.h >= 4) {
      // The texture's own pixels, not a stand-in: the green gradient has values between the ends.
      const materialtest::LoadedImage image = LoadImage(t.beside(title + ".png"));
      bool between = false;
      for (std::size_t i = 1; i < image.rgba.size(); i += 4)
        between |= image.rgba[i] > 0 && image.rgba[i] < 255;
      EXPECT_TRUE(between);
    }
  }
  std::set<std::string> expected;
  for (const SizeCase& c : cases)
    expected.insert("img" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".png");
  EXPECT_EQ(t.Images(), expected);  // nothing else, no temporary file
}

TEST(TextureConversion, SharedSourcesShareAnImageAndTexturesOfOneTitleKeepTheirOwn) {
  TextureScene t;
  fs::create_directories(t.map("a"));
  fs::create_directories(t.map("b"));
  ASSERT_TRUE(WriteImage(t.map("a/wood.bmp"), 32, 32, IL_TYPE_UNKNOWN, 10));
  ASSERT_TRUE(WriteImage(t.map("b/wood.tga"), 32, 32, IL_TYPE_UNKNOWN, 200));
  ASSERT_TRUE(WriteImage(t.map("b/chrome.tga"), 16, 16));
  ASSERT_TRUE(WriteImage(t.map("brick"), 64, 64, IL_BMP));  // no extension
  t.AddMesh("oak", Standard(t.s, "Oak", t.map("a/wood.bmp")));
  t.AddMesh("pine", Standard(t.s, "Pine", t.map("b/wood.tga")));
  t.AddMesh("oak2", Standard(t.s, "OakAgain", t.map("a/../a/wood.bmp")));  // the same file
  auto* chrome = Standard(t.s, "Chrome", "", t.map("b/chrome.tga"));
  chrome->maps[ID_DI] = t.s.Create<scene::OtherTexmap>();
  t.AddMesh("bumper", chrome);
  t.AddMesh("wall", Standard(t.s, "Wall", t.map("brick"), t.map("b/chrome.tga")));
  t.AddMesh("oak3", Standard(t.s, "Oak", t.map("b/wood.tga")));  // shares Oak's record by name

  kvdtest::LogCapture log;
  const kvdtest::ExportRun run = t.Export();
  ASSERT_TRUE(run.modelWritten) << run.modelError;
  EXPECT_TRUE(run.hostErrors.empty());
  ASSERT_EQ(run.model.materialCount, 5);
  ExpectEveryKeyMatchesOneRecord(run.model);

  const struct {
    const char* mesh;
    const char* file;
  } expected[] = {{"oak", "wood.png"},      {"pine", "wood_1.png"}, {"oak2", "wood.png"},
                  {"bumper", "chrome.png"}, {"wall", "brick.png"},  {"oak3", "wood.png"}};
  for (const auto& e : expected) {
    const Kvd2Material* record = RecordOf(run.model, e.mesh);
    ASSERT_NE(record, nullptr) << e.mesh;
    EXPECT_EQ(FixedText(record->textureFile), e.file) << e.mesh;
  }
  EXPECT_EQ(RecordOf(run.model, "oak")->materialKey, RecordOf(run.model, "oak3")->materialKey);
  EXPECT_NE(RecordOf(run.model, "oak")->materialKey, RecordOf(run.model, "oak2")->materialKey);

  EXPECT_EQ(t.Images(), (std::set<std::string>{"wood.png", "wood_1.png", "chrome.png", "brick.png"}));
  ExpectEngineImage(t.beside("brick.png"), 64);
  ExpectEngineImage(t.beside("chrome.png"), 16);
  // Each image holds its own texture: the blue channel carries the source's seed.
  EXPECT_EQ(LoadImage(t.beside("wood.png")).rgba[2], 10);
  EXPECT_EQ(LoadImage(t.beside("wood_1.png")).rgba[2], 200);
  EXPECT_EQ(log.count("! File name wood.png is taken by another texture: texture " + t.map("b/wood.tga") +
                      " of material Pine is written as wood_1.png"),
            1);
  int notices = 0;
  for (const auto& line : log.lines()) notices += line.rfind("! ", 0) == 0;
  EXPECT_EQ(notices, 1);
}

TEST(TextureConversion, ATextureBesideTheModelIsNeverDestroyed) {
  const struct {
    const char* what;
    int w, h;
    bool alpha;
    const char* record;  // what the record names
    int side;
    bool notice;
  } cases[] = {
      {"square RGBA power of two", 64, 64, true, "own.png", 64, false},
      {"square RGB", 64, 64, false, "own_1.png", 64, true},
      {"not square", 100, 50, true, "own_1.png", 32, true},
      {"too large", 1024, 1024, true, "own_1.png", 512, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TextureScene t;
    const std::string own = t.beside("own.png");
    ASSERT_TRUE(WriteImage(own, c.w, c.h, IL_TYPE_UNKNOWN, 0, c.alpha));
    const std::vector<char> before = Bytes(own);
    t.AddMesh("box", Standard(t.s, "Own", own));
    kvdtest::LogCapture log;
    const kvdtest::ExportRun run = t.Export();
    ASSERT_TRUE(run.modelWritten) << run.modelError;
    EXPECT_TRUE(run.hostErrors.empty());
    EXPECT_EQ(Bytes(own), before);
    const Kvd2Material* record = RecordOf(run.model, "box");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(FixedText(record->textureFile), c.record);
    ExpectEngineImage(t.beside(c.record), c.side);
    EXPECT_EQ(log.count("! " + own + " is the texture's own file: texture " + own +
                        " of material Own is written as own_1.png"),
              c.notice ? 1 : 0);
    EXPECT_EQ(t.Images().size(), c.notice ? 2u : 1u);
  }
}

TEST(TextureConversion, AnImageBesideTheModelThatAnotherMaterialUsesIsNotOverwritten) {
  TextureScene t;
  ASSERT_TRUE(WriteImage(t.map("stone.tga"), 16, 16, IL_TYPE_UNKNOWN, 30));
  ASSERT_TRUE(WriteImage(t.beside("stone.png"), 32, 32, IL_TYPE_UNKNOWN, 90, true));
  const std::vector<char> before = Bytes(t.beside("stone.png"));
  t.AddMesh("first", Standard(t.s, "Far", t.map("stone.tga")));
  t.AddMesh("second", Standard(t.s, "Near", t.beside("stone.png")));
  const kvdtest::ExportRun run = t.Export();
  ASSERT_TRUE(run.modelWritten) << run.modelError;
  EXPECT_EQ(Bytes(t.beside("stone.png")), before);
  EXPECT_EQ(FixedText(RecordOf(run.model, "first")->textureFile), "stone_1.png");
  EXPECT_EQ(FixedText(RecordOf(run.model, "second")->textureFile), "stone.png");
  EXPECT_EQ(LoadImage(t.beside("stone_1.png")).rgba[2], 30);
}

// Models exported one after the other into one folder, each with a texture of the same title
// and its own picture: an image at a name is replaced only by the model that named it before or
// by the very same bytes, and every export of a model gives the names it gave before. The notice
// that a texture had to take another name comes once, when the model first gets that name; an
// export that gives the name the model had already only logs why.
TEST(TextureConversion, ModelsSharingAFolderKeepTheirOwnImages) {
  kvdtest::TempDir dir;
  for (const char* folder : {"first", "second", "out"}) fs::create_directories(dir.file(folder));
  ASSERT_TRUE(WriteImage(dir.file("first/CesiumLogoFlat.png"), 32, 32, IL_TYPE_UNKNOWN, 40));
  ASSERT_TRUE(WriteImage(dir.file("second/CesiumLogoFlat.png"), 32, 32, IL_TYPE_UNKNOWN, 220));
  const std::string out = dir.file("out") + "/";
  const std::string taken = out + "CesiumLogoFlat.png holds an image of another model: texture " +
                            dir.file("second/CesiumLogoFlat.png") +
                            " of material Logo is written as CesiumLogoFlat_1.png";
  const struct {
    const char* source;
    const char* model;
    std::uint8_t repaint;  // a new picture for the source first, 0 for none
    const char* image;
    bool notice;  // "! " + taken
    bool logged;  // taken, as a notice or a plain log line
  } steps[] = {
      {"first", "a.kvd", 0, "CesiumLogoFlat.png", false, false},
      {"second", "b.kvd", 0, "CesiumLogoFlat_1.png", true, true},
      {"first", "a.kvd", 0, "CesiumLogoFlat.png", false, false},
      {"second", "b.kvd", 0, "CesiumLogoFlat_1.png", false, true},  // b named it before
      {"first", "c.kvd", 0, "CesiumLogoFlat.png", false, false},    // the same picture: the same bytes
      {"first", "a.kvd", 90, "CesiumLogoFlat.png", false, false},   // a's own image takes a's new picture
      {"second", "b.kvd", 0, "CesiumLogoFlat_1.png", false, true},
      {"second", "d.kvd", 0, "CesiumLogoFlat_1.png", true, true},   // a new model: the same bytes, told
  };
  std::uint8_t firstSeed = 40;
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.source) + " into " + step.model);
    const std::string source = dir.file(std::string(step.source) + "/CesiumLogoFlat.png");
    if (step.repaint) {
      ASSERT_TRUE(WriteImage(source, 32, 32, IL_TYPE_UNKNOWN, step.repaint));
      firstSeed = step.repaint;
    }
    scene::Scene s;
    materialtest::AddMeshNode(s, "box", Standard(s, "Logo", source));
    kvdtest::LogCapture log;
    const kvdtest::ExportRun run = kvdtest::RunExport(s, kvdtest::DefaultOptions(), out + step.model);
    ASSERT_TRUE(run.modelWritten) << run.modelError;
    EXPECT_TRUE(run.hostErrors.empty());
    const Kvd2Material* record = RecordOf(run.model, "box");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(FixedText(record->textureFile), step.image);
    EXPECT_EQ(log.count("! " + taken), step.notice ? 1 : 0);
    EXPECT_EQ(log.count(taken), step.logged ? 1 : 0);
    // Each model shows its own picture: the blue channel carries the source's seed.
    EXPECT_EQ(LoadImage(out + "CesiumLogoFlat.png").rgba[2], firstSeed);
    if (fs::exists(out + "CesiumLogoFlat_1.png")) {
      EXPECT_EQ(LoadImage(out + "CesiumLogoFlat_1.png").rgba[2], 220);
    }
  }
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(out)) files.insert(entry.path().filename().string());
  EXPECT_EQ(files,
            (std::set<std::string>{"a.kvd", "b.kvd", "c.kvd", "d.kvd", "CesiumLogoFlat.png",
                                   "CesiumLogoFlat_1.png"}));
}

// A file no model names, at the name an image would take, is left as it is.
TEST(TextureConversion, AFileNoModelNamesIsNeverReplaced) {
  TextureScene t;
  ASSERT_TRUE(WriteImage(t.map("bark.tga"), 16, 16, IL_TYPE_UNKNOWN, 70));
  ASSERT_TRUE(WriteImage(t.beside("bark.png"), 16, 16, IL_TYPE_UNKNOWN, 5, true));
  ASSERT_TRUE(WriteImage(t.beside("bark_1.png"), 16, 16, IL_TYPE_UNKNOWN, 6, true));
  const std::vector<char> bark = Bytes(t.beside("bark.png")), bark1 = Bytes(t.beside("bark_1.png"));
  t.AddMesh("tree", Standard(t.s, "Bark", t.map("bark.tga")));
  kvdtest::LogCapture log;
  for (int run = 0; run < 2; ++run) {
    const kvdtest::ExportRun exported = t.Export();
    ASSERT_TRUE(exported.modelWritten) << exported.modelError;
    EXPECT_EQ(FixedText(RecordOf(exported.model, "tree")->textureFile), "bark_2.png");
  }
  EXPECT_EQ(Bytes(t.beside("bark.png")), bark);
  EXPECT_EQ(Bytes(t.beside("bark_1.png")), bark1);
  EXPECT_EQ(LoadImage(t.beside("bark_2.png")).rgba[2], 70);
  // One notice, for the name taken, by the export that first gave it, only logged by the next; each
  // name passed over is a log line of its own.
  const std::string taken = t.beside("bark_1.png") + " holds an image of another model: texture " +
                            t.map("bark.tga") + " of material Bark is written as bark_2.png";
  EXPECT_EQ(log.count("! " + taken), 1) << taken;
  EXPECT_EQ(log.count(taken), 2) << taken;
  const std::string passed = t.beside("bark.png") + " holds an image of another model";
  EXPECT_EQ(log.count(passed), 2) << passed;
  EXPECT_EQ(log.count("! " + passed), 0) << passed;
}

TEST(TextureConversion, AnUnreadableTextureIsReportedAndShowsAStandIn) {
  TextureScene t;
  ASSERT_TRUE(WriteImage(t.map("good.tga"), 64, 64));
  {
    std::FILE* f = std::fopen(t.map("broken.tga").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not an image at all", f);
    std::fclose(f);
  }
  // A readable texture first, so that DevIL holds an image when the others fail.
  t.AddMesh("good", Standard(t.s, "Good", t.map("good.tga")));
  t.AddMesh("lost", Standard(t.s, "Lost", t.map("missing.tga")));
  t.AddMesh("broken", Standard(t.s, "Broken", t.map("broken.tga")));
  kvdtest::LogCapture log;
  // Kept going, so that the stand-ins are written for the model to show.
  const kvdtest::ExportRun run = t.Export(/*keepGoing=*/true);
  ASSERT_TRUE(run.modelWritten) << run.modelError;
  ASSERT_EQ(run.model.materialCount, 3);
  ExpectEveryKeyMatchesOneRecord(run.model);
  EXPECT_EQ(FixedText(RecordOf(run.model, "lost")->textureFile), "missing.png");
  EXPECT_EQ(FixedText(RecordOf(run.model, "broken")->textureFile), "broken.png");
  ExpectPlaceholder(t.beside("missing.png"));
  ExpectPlaceholder(t.beside("broken.png"));
  ExpectEngineImage(t.beside("good.png"), 64);

  ASSERT_EQ(run.hostErrors.size(), 2u);
  const std::string lost = "!!! Cannot load texture " + t.map("missing.tga") + " for material Lost: ";
  const std::string broken = "!!! Cannot load texture " + t.map("broken.tga") + " for material Broken: ";
  EXPECT_EQ(run.hostErrors[0].rfind(lost, 0), 0u) << run.hostErrors[0];
  EXPECT_EQ(run.hostErrors[1].rfind(broken, 0), 0u) << run.hostErrors[1];
  EXPECT_GT(run.hostErrors[0].size(), lost.size());  // the reason follows
  EXPECT_EQ(log.count(lost), 1);
  EXPECT_EQ(log.count(broken), 1);
}

// A material record holds 63 characters of a file name: a longer name is shortened to fit, with
// its ".png" and a number where two shortened names would meet, and the image is written under
// the name the record holds.
TEST(TextureConversion, ALongTitleIsShortenedToFitTheRecord) {
  struct Case {
    std::string title, written;
  };
  const std::string w59(59, 'w'), e40 = [] {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "\xc3\xa9";  // é, two bytes each
    return text;
  }();
  const Case cases[] = {
      {std::string(62, 'w'), w59 + ".png"},
      {w59 + "xyz", std::string(57, 'w') + "_1.png"},         // shortened, it meets the first
      {e40, e40.substr(0, 58) + ".png"},                      // never half a character
      {std::string(59, 'v'), std::string(59, 'v') + ".png"},  // 63 characters fit
  };
  TextureScene t;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_TRUE(WriteImage(t.map(cases[i].title + ".tga"), 16, 16));
    t.AddMesh("mesh" + std::to_string(i),
              Standard(t.s, "Long" + std::to_string(i), t.map(cases[i].title + ".tga")));
  }
  kvdtest::LogCapture log;
  const kvdtest::ExportRun run = t.Export();
  ASSERT_TRUE(run.modelWritten) << run.modelError;
  EXPECT_TRUE(run.hostErrors.empty());
  std::set<std::string> written;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Kvd2Material* record = RecordOf(run.model, "mesh" + std::to_string(i));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(FixedText(record->textureFile), c.written);
    ExpectEngineImage(t.beside(c.written), 16);
    written.insert(c.written);
    const std::string warning = "! Texture file name " + c.title +
                                ".png is longer than the 63 characters a material record holds: written as " +
                                c.written;
    EXPECT_EQ(log.count(warning), c.title.size() + 4 > 63 ? 1 : 0) << log.joined();
  }
  EXPECT_EQ(t.Images(), written);
}

TEST(TextureConversion, AMaterialWithoutAMapNameGetsNoRecordAndNoKey) {
  kvdtest::TempDir dir;
  ASSERT_TRUE(WriteImage(dir.file("tile.tga"), 8, 8));
  const std::string tile = dir.file("tile.tga");
  scene::Scene s;
  KvdExp exporter;
  kvdtest::PrepareExporter(exporter, s, kvdtest::DefaultOptions());
  exporter.materialList = new MaterialObject();
  auto add = [&](const char* name, const char* diffuse, const char* environment) {
    auto record = std::make_unique<MaterialRecord>();
    record->name = name;
    record->diffuseMap = diffuse;
    record->environmentMap = environment;
    exporter.materialList->materials.push_back(std::move(record));
    return exporter.materialList->materials.back().get();
  };
  MaterialRecord* none = add("Nameless", nullptr, nullptr);
  MaterialRecord* tiled = add("Tiled", nullptr, tile.c_str());
  MaterialRecord* empty = add("Empty", "", "");
  Kvd2Model model;
  model.materialCount = 3;
  model.materials.assign(3, Kvd2Material{});

  kvdtest::LogCapture log;
  exporter.ConvertTextures(&model, dir.path() + "/");
  EXPECT_EQ(log.count("!!! Invalid texture file name for material Nameless\n"), 1);
  EXPECT_EQ(log.count("!!! Invalid texture file name for material Empty\n"), 1);
  EXPECT_EQ(FixedText(model.materials[0].textureFile), "tile.png");
  EXPECT_EQ(model.materials[0].materialKey, 2u);
  EXPECT_EQ(tiled->key, 2u);
  EXPECT_EQ(none->key, 0u);
  EXPECT_EQ(empty->key, 0u);
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(FixedText(model.materials[i].textureFile), "");
    EXPECT_EQ(model.materials[i].materialKey, 0u);
  }
  ExpectEngineImage(dir.file("tile.png"), 8);
  exporter.FreeAll();
}

TEST(TextureConversion, ASecondExportReplacesTheImageWholeAndAFailedWriteIsReported) {
  TextureScene t;
  ASSERT_TRUE(WriteImage(t.map("grass.tga"), 256, 256));
  auto* grass = Standard(t.s, "Grass", t.map("grass.tga"));
  t.AddMesh("lawn", grass);
  ASSERT_TRUE(t.Export().modelWritten);
  ExpectEngineImage(t.beside("grass.png"), 256);

  ASSERT_TRUE(WriteImage(t.map("grass.tga"), 32, 32));
  const kvdtest::ExportRun again = t.Export();
  ASSERT_TRUE(again.modelWritten);
  EXPECT_TRUE(again.hostErrors.empty());
  ExpectEngineImage(t.beside("grass.png"), 32);
  EXPECT_EQ(t.Images(), (std::set<std::string>{"grass.png"}));

  // Where the image should go stands a folder: the save fails, is reported, and leaves nothing.
  fs::remove(t.beside("grass.png"));
  fs::create_directories(t.beside("grass.png/keep"));
  kvdtest::LogCapture log;
  const kvdtest::ExportRun blocked = t.Export();
  ASSERT_EQ(blocked.hostErrors.size(), 2u);
  EXPECT_EQ(blocked.hostErrors[1], "!!! The export had 1 error, no file written");
  EXPECT_EQ(blocked.hostErrors[0].rfind(
                "!!! Cannot write texture image " + t.beside("grass.png") + " for material Grass: ", 0),
            0u)
      << blocked.hostErrors[0];
  EXPECT_TRUE(fs::exists(t.beside("grass.png/keep")));
  EXPECT_EQ(t.Images(), (std::set<std::string>{"grass.png"}));
}

}  // namespace
