// Material capture: which materials a mesh keeps, the lines that say so, shared records by name,
// keys by place, and the name index agreeing with a scan of the records.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "log/export_log.h"
#include "tests/capture/material_test_scene.h"
#include "tests/support/export_harness.h"

using materialtest::Bitmap;
using materialtest::Standard;

namespace {

// Imports hand-built materials and checks the records kept, the log lines and the lookup by name.
// Capture ties a scene to an exporter prepared for it, and frees the exporter's objects while both
// still exist. The table test uses a new Capture for every row, so its keys start again at 1. The
// other two tests import several materials into one Capture, where the order of import decides
// which record is shared and what its key is.
struct Capture {
  scene::Scene s;
  KvdExp exporter;
  Capture() { kvdtest::PrepareExporter(exporter, s, kvdtest::DefaultOptions()); }
  ~Capture() { exporter.FreeAll(); }
};

// The log from the first "  + Importing material" on.
std::vector<std::string> MaterialLines(const kvdtest::LogCapture& log) {
  std::vector<std::string> lines;
  // Once set, this stays set, so every later line is returned whatever it says, and a comparison
  // with the full list also catches lines that should not be there.
  bool started = false;
  for (const auto& line : log.lines()) {
    started = started || line == "  + Importing material";
    if (started) lines.push_back(line);
  }
  return lines;
}

// A null map name means that the record must have none. Whether the collection exists is separate
// from kept: a standard material without a map leaves an empty collection behind, while an
// unusable class or an empty slot creates none.
struct MaterialCase {
  const char* what;
  std::function<Mtl*(scene::Scene&)> make;
  bool kept;
  const char* diffuse;  // expected record maps when kept
  const char* environment;
  bool collectionExists;
  std::vector<std::string> lines;
};

// Written once for each material entered, nested ones included, so the number of repeats in a row
// shows how deep the import went.
const char* kIn = "  + Importing material";

const std::vector<MaterialCase>& Cases() {
  static const std::vector<MaterialCase> cases = {
      {"diffuse bitmap",
       [](scene::Scene& s) -> Mtl* { return Standard(s, "Wood", "maps/wood.tga"); },
       true,
       "maps/wood.tga",
       nullptr,
       true,
       {kIn, "    + Name [Wood]", "    + Diffuse map [maps/wood.tga]"}},
      {"both maps",
       [](scene::Scene& s) -> Mtl* { return Standard(s, "Steel", "maps/steel.tga", "maps/sky.bmp"); },
       true,
       "maps/steel.tga",
       "maps/sky.bmp",
       true,
       {kIn, "    + Name [Steel]", "    + Diffuse map [maps/steel.tga]", "    + Env map [maps/sky.bmp]"}},
      {"procedural diffuse, bitmap reflection",
       [](scene::Scene& s) -> Mtl* {
         auto* m = Standard(s, "Chrome", "", "maps/chrome.tga");
         // The diffuse slot now holds a map that is not a bitmap. It gives no line and a null
         // name, but the reflection bitmap is enough for the material to be kept.
         m->maps[ID_DI] = s.Create<scene::OtherTexmap>();
         return m;
       },
       true,
       nullptr,
       "maps/chrome.tga",
       true,
       {kIn, "    + Name [Chrome]", "    + Env map [maps/chrome.tga]"}},
      {"no map",
       [](scene::Scene& s) -> Mtl* { return Standard(s, "Plain", ""); },
       false,
       nullptr,
       nullptr,
       true,
       {kIn, "    + Name [Plain]"}},
      {"multi-material takes its first slot",
       [](scene::Scene& s) -> Mtl* {
         auto* multi = s.Create<scene::MultiMaterial>();
         multi->name = "Multi";
         // The second slot must leave no trace, and the name Multi is not logged either.
         multi->slots = {Standard(s, "First", "maps/first.tga"), Standard(s, "Second", "maps/second.tga")};
         return multi;
       },
       true,
       "maps/first.tga",
       nullptr,
       true,
       {kIn, kIn, "    + Name [First]", "    + Diffuse map [maps/first.tga]"}},
      {"nested multi-material",
       [](scene::Scene& s) -> Mtl* {
         auto* inner = s.Create<scene::MultiMaterial>();
         inner->slots = {Standard(s, "Deep", "maps/deep.tga")};
         auto* outer = s.Create<scene::MultiMaterial>();
         // Outer, inner and Deep are entered in turn, which accounts for the three import lines.
         outer->slots = {inner};
         return outer;
       },
       true,
       "maps/deep.tga",
       nullptr,
       true,
       {kIn, kIn, kIn, "    + Name [Deep]", "    + Diffuse map [maps/deep.tga]"}},
      {"multi-material with an empty first slot",
       [](scene::Scene& s) -> Mtl* {
         auto* multi = s.Create<scene::MultiMaterial>();
         // An empty first slot ends the search; the usable material in the second slot is not
         // tried.
         multi->slots = {nullptr, Standard(s, "Second", "maps/second.tga")};
         return multi;
       },
       false,
       nullptr,
       nullptr,
       false,
       {kIn}},
      {"multi-material that holds itself",
       [](scene::Scene& s) -> Mtl* {
         auto* multi = s.Create<scene::MultiMaterial>();
         multi->name = "Loop";
         // The import enters the material, meets it again through its slot and stops there, hence
         // two import lines before the message. Without that check the descent would have no end.
         multi->slots = {multi};
         return multi;
       },
       false,
       nullptr,
       nullptr,
       false,
       {kIn, kIn, "    !!! Material Loop contains itself, no material used"}},
      {"another class",
       [](scene::Scene& s) -> Mtl* { return s.Create<scene::OtherMaterial>(); },
       false,
       nullptr,
       nullptr,
       false,
       {kIn}},
  };
  return cases;
}

TEST(MaterialCapture, KeepsStandardMaterialsWithABitmapAndSaysWhatItRead) {
  for (const MaterialCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    Capture capture;
    kvdtest::LogCapture log;
    // The material is built in this row's own scene and imported once, so the log holds this row's
    // lines alone.
    MaterialRecord* record = capture.exporter.ImportMaterial(c.make(capture.s));
    EXPECT_EQ(MaterialLines(log), c.lines);
    // This has to be fatal, because the checks for a kept material go through the collection.
    ASSERT_EQ(capture.exporter.materialList != nullptr, c.collectionExists);
    if (!c.kept) {
      EXPECT_EQ(record, nullptr);
      if (capture.exporter.materialList) {
        EXPECT_TRUE(capture.exporter.materialList->materials.empty());
      }
      continue;
    }
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(capture.exporter.materialList->materials.size(), 1u);
    // The pointer returned is the collection's own record, not a copy.
    EXPECT_EQ(capture.exporter.materialList->materials[0].get(), record);
    EXPECT_EQ(record->key, 1u);
    // EXPECT_STREQ accepts null pointers: two nulls are equal and a null differs from any string,
    // so rows without a map need no special case.
    EXPECT_STREQ(record->diffuseMap, c.diffuse);
    EXPECT_STREQ(record->environmentMap, c.environment);
  }
}

TEST(MaterialCapture, MaterialsOfOneNameShareTheFirstRecord) {
  Capture capture;
  scene::StandardMaterial* wood = Standard(capture.s, "Wood", "maps/wood.tga");
  scene::StandardMaterial* otherWood = Standard(capture.s, "Wood", "maps/pine.tga");
  scene::StandardMaterial* lowerWood = Standard(capture.s, "wood", "maps/oak.tga");
  kvdtest::LogCapture log;
  MaterialRecord* first = capture.exporter.ImportMaterial(wood);
  MaterialRecord* again = capture.exporter.ImportMaterial(wood);
  // A different material object with another bitmap, but the name decides: the first record comes
  // back with its map unchanged.
  MaterialRecord* sameName = capture.exporter.ImportMaterial(otherWood);
  MaterialRecord* otherCase = capture.exporter.ImportMaterial(lowerWood);

  ASSERT_NE(first, nullptr);
  EXPECT_EQ(again, first);
  EXPECT_EQ(sameName, first);
  EXPECT_STREQ(first->diffuseMap, "maps/wood.tga");
  EXPECT_NE(otherCase, first);  // names compare with their case
  ASSERT_EQ(capture.exporter.materialList->materials.size(), 2u);
  EXPECT_EQ(first->key, 1u);
  EXPECT_EQ(otherCase->key, 2u);
  // One line for importing wood a second time and one for the other material of that name.
  EXPECT_EQ(log.count("    ! material already in list"), 2);
  EXPECT_FALSE(log.contains("maps/pine.tga"));  // the second material's maps are not read
  EXPECT_EQ(MaterialLines(log),
            (std::vector<std::string>{kIn, "    + Name [Wood]", "    + Diffuse map [maps/wood.tga]", kIn,
                                      "    ! material already in list", kIn, "    ! material already in list",
                                      kIn, "    + Name [wood]", "    + Diffuse map [maps/oak.tga]"}));
}

TEST(MaterialCapture, NameIndexFindsWhatAScanOfTheRecordsFinds) {
  Capture capture;
  std::vector<Mtl*> materials;
  // Many names, some repeated, some differing only in case or by a trailing space.
  for (int i = 0; i < 600; ++i) {
    // Names repeat after 250: 1 and 251 both give M1 and must share a record. Number 77 is a
    // multiple of 7 and of 11 and becomes "m77 ", while 327 gives a plain M77, so these two must
    // stay apart.
    std::string name = "M" + std::to_string(i % 250);
    if (i % 7 == 0) name += " ";
    if (i % 11 == 0) name[0] = 'm';
    materials.push_back(Standard(capture.s, name, "maps/t" + std::to_string(i) + ".tga"));
  }
  materials.push_back(Standard(capture.s, "Plain", ""));            // kept by nobody
  EXPECT_EQ(capture.exporter.FindMaterial(materials[0]), nullptr);  // no collection yet

  for (Mtl* m : materials) capture.exporter.ImportMaterial(m);
  // Taken after the imports, because the collection does not exist before the first one.
  const auto& records = capture.exporter.materialList->materials;
  auto scan = [&](Mtl* m) -> MaterialRecord* {
    // The scan goes in record order and compares whole strings, so case and trailing spaces count.
    // For Plain it finds nothing, and the index must then give null too.
    for (const auto& r : records)
      if (std::string(r->name) == m->GetName().data()) return r.get();
    return nullptr;
  };
  for (Mtl* m : materials) EXPECT_EQ(capture.exporter.FindMaterial(m), scan(m)) << m->GetName().data();
  // A key is the record's place plus one; the repeated names among the imports must leave no gaps.
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i]->key, i + 1);
}

}  // namespace
