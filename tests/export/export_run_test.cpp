// The export run as the host calls it: the bone file path it derives, what a cancelled dialog
// leaves, what a confirmed one writes and prints, refused empty ranges, errors reported to the
// host, and the release of everything captured.
#include <gtest/gtest.h>

#include <cstring>

#include "capture/tag_object.h"
#include "format/kvd2_reader.h"
#include "host/max_heap.h"
#include "log/export_log.h"
#include "scene/scene_loader.h"
#include "tests/capture/mesh_test_scenes.h"
#include "tests/export/dialog_fixture.h"

namespace {

using kvdtest::CurrentDirectory;
using kvdtest::FolderEntries;

class ExportRun : public ::testing::Test {
 protected:
  void SetUp() override {
    kvdtest::PluginModule();
    ExportLog::Instance().Close();  // no window left from an earlier test
    scene = kvdtest::DialogScene();
  }
  void TearDown() override { SetModalDialogHook(nullptr); }

  // DoExport with the dialog answered by act; the test's folder is the current directory.
  int Export(const std::string& path, const std::function<void(HWND)>& act) {
    CurrentDirectory here(folder.path());
    SetModalDialogHook(act);
    KvdExp* exporter = new KvdExp();
    int result = exporter->DoExport(path.c_str(), nullptr, scene.get());
    delete exporter;
    SetModalDialogHook(nullptr);
    return result;
  }

  kvdtest::TempDir folder;
  std::unique_ptr<scene::Scene> scene;
};

void PressOk(HWND dialog) { ClickControl(dialog, IDOK); }
void PressCancel(HWND dialog) { ClickControl(dialog, IDCANCEL); }

TEST_F(ExportRun, DerivesTheBoneFileFromTheModelFileName) {
  struct Case {
    const char* model;
    const char* bone;
  };
  const Case cases[] = {
      {"x/hero.kvd", "x/hero.kvdbone"},
      {"hero.kvd", "hero.kvdbone"},
      {"hero", "hero.kvdbone"},
      {"my.scenes/hero", "my.scenes/hero.kvdbone"},
      {"my.scenes\\hero", "my.scenes\\hero.kvdbone"},
      {"C:\\game.data\\hero.v2.kvd", "C:\\game.data\\hero.v2.kvdbone"},
      {"/abs/path.d/hero.KVD", "/abs/path.d/hero.kvdbone"},
  };
  for (const auto& c : cases) {
    std::string shown;
    EXPECT_EQ(Export(c.model,
                     [&](HWND dialog) {
                       shown = GetWindowTextString(GetDlgItem(dialog, IDC_BONE_PATH));
                       PressCancel(dialog);
                     }),
              0);
    EXPECT_EQ(shown, c.bone) << c.model;
  }
}

TEST_F(ExportRun, CancelLeavesEverythingAsItWas) {
  std::vector<unsigned char> saved(32, 0);
  saved[17] = 1;  // log window
  saved[8] = 9;
  kvdtest::WriteFileBytes(folder.file(kSettingsFileName), saved);
  std::vector<std::string> appended;
  SetEditAppendHook([&](HWND edit, const char* added) {
    if (GetDlgCtrlID(edit) == IDC_LOG_EDIT) appended.push_back(added);
  });
  for (auto cancel : {PressCancel, +[](HWND dialog) { PressKey(dialog, VK_ESCAPE); },
                      +[](HWND dialog) { PressCloseBox(dialog); }}) {
    EXPECT_EQ(Export(folder.file("hero.kvd"),
                     [&](HWND dialog) {
                       ClickControl(dialog, IDC_EXPORT_BONES);
                       cancel(dialog);
                     }),
              0);
  }
  SetEditAppendHook(nullptr);
  EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{kSettingsFileName});
  auto bytes = kvdtest::FileBytes(folder.file(kSettingsFileName));
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.end()), saved);
  EXPECT_FALSE(ExportLog::Instance().IsOpen());
  EXPECT_TRUE(appended.empty());
}

TEST_F(ExportRun, ConfirmedRunSavesSettingsAndFramesTheLog) {
  kvdtest::LogCapture log;  // collects the window's lines; the run keeps the window open
  EXPECT_EQ(Export(folder.file("hero.kvd"),
                   [](HWND dialog) {
                     EXPECT_TRUE(TypeText(dialog, IDC_STATIC_FRAME_EDIT, "7"));
                     ClickControl(dialog, IDC_EXPORT_OBJECTS);  // nothing to capture or write
                     PressOk(dialog);
                   }),
            1);
  auto bytes = kvdtest::FileBytes(folder.file(kSettingsFileName));
  ASSERT_EQ(bytes.size(), 32u);
  ExportOptions saved;
  std::memcpy(&saved, bytes.data(), 32);
  EXPECT_EQ(saved.exportObjects, 0);
  EXPECT_EQ(saved.openLogWindow, 1);
  EXPECT_EQ(saved.animStart, 7);
  EXPECT_EQ(saved.animEnd, 7);
  EXPECT_EQ(saved.boneAnimEnd, 20);
  EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{kSettingsFileName});

  int banner = log.indexOf(std::string(48, '='));
  ASSERT_GE(banner, 0) << log.joined();
  EXPECT_EQ(log.lines()[banner + 1].rfind("Welcome to KvdExp Console [build date ", 0), 0u);
  int freeStart = log.indexOf("++ [KvdExp::FreeAll]");
  EXPECT_GT(freeStart, banner);
  EXPECT_EQ(log.indexOf("-- [KvdExp::FreeAll]"), freeStart + 1);
  EXPECT_TRUE(ExportLog::Instance().IsOpen());
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(ExportLog::Instance().Window(), IDOK)));
}

TEST_F(ExportRun, WithoutTheLogWindowPrintsNothing) {
  std::vector<std::string> appended;
  SetEditAppendHook([&](HWND edit, const char* added) {
    if (GetDlgCtrlID(edit) == IDC_LOG_EDIT) appended.push_back(added);
  });
  EXPECT_EQ(Export(folder.file("hero.kvd"),
                   [](HWND dialog) {
                     ClickControl(dialog, IDC_OPEN_LOG);
                     ClickControl(dialog, IDC_EXPORT_OBJECTS);
                     PressOk(dialog);
                   }),
            1);
  SetEditAppendHook(nullptr);
  EXPECT_FALSE(ExportLog::Instance().IsOpen());
  EXPECT_TRUE(appended.empty());
}

// An empty range is refused with an error to the host; the rest of the run goes on, to report
// what else is wrong, and then writes no file; a range of one frame is fine.
TEST_F(ExportRun, RefusesEmptyRanges) {
  scene::SceneNode* bone = scene->CreateNode("spine");
  bone->object = scene->Create<scene::BoneBase>();
  struct Case {
    const char *from, *to, *boneFrom, *boneTo;
    bool model, boneFile;
    std::vector<std::string> errors;
  };
  const std::string kModel = "!!! Sampled range is empty: From 5 is after To 2, no model file written";
  const std::string kBones = "!!! Bone range is empty: From 9 is after To 3, no bone file written";
  const std::string kOne = "!!! The export had 1 error, no file written";
  const Case cases[] = {
      {"5", "2", "0", "3", false, false, {kModel, kOne}},
      {"0", "3", "9", "3", false, false, {kBones, kOne}},
      {"5", "2", "9", "3", false, false, {kModel, kBones, "!!! The export had 2 errors, no file written"}},
      {"4", "4", "3", "3", true, true, {}},
  };
  for (const auto& c : cases) {
    kvdtest::TempDir here;
    std::filesystem::remove(folder.file(kSettingsFileName));  // each case starts from the defaults
    kvdtest::LogCapture log;
    scene->errors.clear();
    std::string model = here.file("hero.kvd");
    EXPECT_EQ(Export(model,
                     [&](HWND dialog) {
                       ClickControl(dialog, IDC_SAMPLE_ANIM);
                       ClickControl(dialog, IDC_EXPORT_BONES);
                       TypeText(dialog, IDC_ANIM_START_EDIT, c.from);
                       TypeText(dialog, IDC_ANIM_END_EDIT, c.to);
                       TypeText(dialog, IDC_BONE_START_EDIT, c.boneFrom);
                       TypeText(dialog, IDC_BONE_END_EDIT, c.boneTo);
                       PressOk(dialog);
                     }),
              1);
    std::string label = std::string(c.from) + ".." + c.to + " bones " + c.boneFrom + ".." + c.boneTo;
    EXPECT_EQ(std::filesystem::exists(model), c.model) << label;
    EXPECT_EQ(std::filesystem::exists(here.file("hero.kvdbone")), c.boneFile) << label;
    EXPECT_EQ(scene->errors, c.errors) << label;
    for (const auto& error : c.errors) EXPECT_GE(log.indexOf(error), 0) << label;
  }
}

// A range no file can hold, or whose frames the host's tick count cannot reach, is refused
// before anything is captured: one error naming the range, and no file written.
TEST_F(ExportRun, RefusesRangesBeyondTheFilesAndTheHostsTime) {
  scene::SceneNode* bone = scene->CreateNode("spine");
  bone->object = scene->Create<scene::BoneBase>();
  meshtest::AddMesh(*scene, "box", meshtest::BoxMesh());  // at 30 frames a second, 160 ticks a frame
  struct Case {
    int first, last;
    std::string model, bones;  // the errors, once for the sampled range and once for the bones
  };
  const Case cases[] = {
      {0, 65535,
       "!!! Sampled range is too long: From 0 to To 65535 is 65536 frames, the file holds at most 65535, no "
       "model file written",
       "!!! Bone range is too long: From 0 to To 65535 is 65536 frames, the file holds at most 65535, no "
       "bone "
       "file written"},
      {-13421772, -1,
       "!!! Sampled range is too long: From -13421772 to To -1 is 13421772 frames, the file holds at most "
       "65535, "
       "no model file written",
       "!!! Bone range is too long: From -13421772 to To -1 is 13421772 frames, the file holds at most "
       "65535, "
       "no bone file written"},
      {13421772, 13421773,
       "!!! Sampled range does not fit the host's time: frame 13421773 is 2147483680 ticks, beyond the "
       "2147483647 the host counts, no model file written",
       "!!! Bone range does not fit the host's time: frame 13421773 is 2147483680 ticks, beyond the "
       "2147483647 "
       "the host counts, no bone file written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    for (bool bones : {false, true}) {
      kvdtest::TempDir here;
      kvdtest::LogCapture log;
      ExportOptions options = kvdtest::DefaultOptions(0, 0);
      (bones ? options.boneAnimStart : options.animStart) = c.first;
      (bones ? options.boneAnimEnd : options.animEnd) = c.last;
      options.exportBones = 1;
      kvdtest::ExportRun run = kvdtest::RunExport(*scene, options, here.file("hero.kvd"));
      EXPECT_EQ(run.hostErrors, (std::vector<std::string>{bones ? c.bones : c.model,
                                                          "!!! The export had 1 error, no file written"}));
      EXPECT_TRUE(FolderEntries(here.path()).empty());
      // Refused before the walk: no node was looked at for a model.
      EXPECT_EQ(log.count("Importing object [box]"), bones ? 1 : 0) << log.joined();
    }
  }
}

// A bone file path longer than the dialog keeps is refused whole, not written cut, and the run
// writes nothing.
TEST_F(ExportRun, RefusesABonePathLongerThanTheFieldKeeps) {
  scene::SceneNode* bone = scene->CreateNode("spine");
  bone->object = scene->Create<scene::BoneBase>();
  for (std::size_t length : {258u, 259u, 400u}) {
    SCOPED_TRACE(length);
    kvdtest::TempDir here;
    std::filesystem::remove(folder.file(kSettingsFileName));  // each case starts from the defaults
    // Folders of 99 characters, each name short enough for the file system.
    std::string bonePath = here.path();
    while (bonePath.size() + 100 + 12 <= length) {
      bonePath += "/" + std::string(99, 'd');
      std::filesystem::create_directory(bonePath);
    }
    bonePath += "/" + std::string(length - bonePath.size() - 9, 'b') + ".kvdbone";
    ASSERT_EQ(bonePath.size(), length);
    const std::string model = here.file("hero.kvd");
    const bool fits = length <= 258;
    std::filesystem::path cut = bonePath.substr(0, 258);
    int result = Export(model, [&](HWND dialog) {
      ClickControl(dialog, IDC_EXPORT_BONES);
      TypeText(dialog, IDC_BONE_PATH, bonePath);
      PressOk(dialog);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(std::filesystem::exists(model), fits);
    EXPECT_EQ(std::filesystem::exists(bonePath), fits);
    if (!fits) {
      EXPECT_FALSE(std::filesystem::exists(cut));
      EXPECT_EQ(scene->errors,
                (std::vector<std::string>{"!!! Bone file path " + bonePath + " is " + std::to_string(length) +
                                              " characters, a bone path holds at most 258, no bone "
                                              "file written",
                                          "!!! The export had 1 error, no file written"}));
    } else {
      EXPECT_TRUE(scene->errors.empty());
    }
    scene->errors.clear();
  }
}

// A model file named as a bone file would be replaced by its own bone file: the bone file is
// refused, and the run writes nothing.
TEST_F(ExportRun, RefusesABoneFileThatIsTheModelFile) {
  scene::SceneNode* bone = scene->CreateNode("spine");
  bone->object = scene->Create<scene::BoneBase>();
  meshtest::AddMesh(*scene, "box", meshtest::BoxMesh());
  kvdtest::TempDir here;
  const std::string model = here.file("hero.kvdbone");
  int result = Export(model, [&](HWND dialog) {
    ClickControl(dialog, IDC_EXPORT_BONES);
    PressOk(dialog);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(scene->errors,
            (std::vector<std::string>{"!!! Cannot write bone file " + model + ": it is the model file",
                                      "!!! The export had 1 error, no file written"}));
  EXPECT_TRUE(FolderEntries(here.path()).empty());
}

// A modifier whose evaluation runs out of memory from the given time on.
class ExhaustingModifier : public scene::SceneModifier {
 public:
  Class_ID ClassID() override { return Class_ID(0x51ab, 0x2); }
  void ModifyMesh(TimeValue t, scene::SceneNode&, Mesh&) override {
    if (t >= from) throw std::bad_alloc();
  }
  TimeValue from = 0;
};

// Memory that runs out during the walk stops the run inside the plug-in: one error, everything
// captured released, no file written, not even the bone file whose capture would have come next.
TEST_F(ExportRun, RunningOutOfMemoryStopsTheRunWithAnError) {
  scene::SceneNode* bone = scene->CreateNode("spine");
  bone->object = scene->Create<scene::BoneBase>();
  meshtest::AddMesh(*scene, "first", meshtest::BoxMesh());
  scene::SceneNode* node = meshtest::AddMesh(*scene, "second", meshtest::BoxMesh());
  auto* stack = scene->Create<scene::DerivedObject>();
  stack->objRef = node->object;
  auto* exhausting = scene->Create<ExhaustingModifier>();
  exhausting->from = 160;  // frame 1: the walk and frame 0 pass, the sampling of frame 1 fails
  stack->modifiers.push_back(exhausting);
  node->object = stack;

  kvdtest::TempDir here;
  ExportOptions options = kvdtest::DefaultOptions(0, 2);
  options.exportBones = 1;
  const long before = MAX_liveBlocks();
  kvdtest::ExportRun run = kvdtest::RunExport(*scene, options, here.file("hero.kvd"));
  EXPECT_EQ(MAX_liveBlocks(), before);
  EXPECT_EQ(run.hostErrors,
            std::vector<std::string>{"!!! Out of memory: the export was stopped, no file written"});
  EXPECT_TRUE(FolderEntries(here.path()).empty());
}

TEST_F(ExportRun, ReportErrorTellsTheLogAndTheHost) {
  kvdtest::LogCapture log;
  KvdExp exporter;
  kvdtest::PrepareExporter(exporter, *scene, kvdtest::DefaultOptions());
  exporter.ReportError("  !!! cannot write %s (%d)", "x.kvd", 13);
  EXPECT_GE(log.indexOf("  !!! cannot write x.kvd (13)"), 0);
  EXPECT_EQ(scene->errors, std::vector<std::string>{"  !!! cannot write x.kvd (13)"});
}

// Members called outside a run, before DoExport has set `log`, print to the process's log all
// the same: the bone capture's stage lines were once dropped there.
TEST_F(ExportRun, MembersOutsideARunReachTheProcessLog) {
  scene::SceneNode* bone = scene->CreateNode("spine");
  bone->object = scene->Create<scene::BoneBase>();
  kvdtest::LogCapture log;
  KvdExp exporter;
  exporter.hostInterface = scene.get();
  exporter.options = kvdtest::DefaultOptions();
  ASSERT_EQ(exporter.log, nullptr);
  BoneSetObject* bones = exporter.ImportBoneData();
  ASSERT_NE(bones, nullptr);
  exporter.objectList.push_back(bones);
  exporter.ReportError("!!! told %d", 1);
  exporter.FreeAll();
  for (const char* line : {"++ [KvdExp::ImportBoneData] number of bones = 1", "-- [KvdExp::ImportBoneData]",
                           "!!! told 1", "++ [KvdExp::FreeAll]"})
    EXPECT_GE(log.indexOf(line), 0) << line << "\n" << log.joined();
}

TEST_F(ExportRun, FreeAllReleasesEveryObjectOnce) {
  kvdtest::LogCapture log;
  long before = MAX_liveBlocks();
  {
    KvdExp exporter;
    kvdtest::PrepareExporter(exporter, *scene, kvdtest::DefaultOptions());
    exporter.objectList.push_back(new TagObject());
    exporter.objectList.push_back(nullptr);
    exporter.objectList.push_back(new TagObject());
    exporter.materialList = new MaterialObject();
    exporter.materialList->materials.push_back(std::make_unique<MaterialRecord>());
    EXPECT_GT(MAX_liveBlocks(), before);
    exporter.FreeAll();
    EXPECT_TRUE(exporter.objectList.empty());
    EXPECT_EQ(exporter.materialList, nullptr);
    EXPECT_EQ(MAX_liveBlocks(), before);
    exporter.FreeAll();  // a second call finds nothing to release
  }
  EXPECT_EQ(MAX_liveBlocks(), before);
  EXPECT_EQ(log.count("++ [KvdExp::FreeAll]"), 2);
  EXPECT_EQ(log.count("-- [KvdExp::FreeAll]"), 2);
}

// A whole run over the example scene, meshes, materials, skin, tags, lights and bones, gives back
// every block it took from the host's allocator. The first run warms the scene's own caches.
TEST_F(ExportRun, ReleasesEverythingItCaptured) {
  std::string error;
  std::unique_ptr<scene::Scene> hero =
      scene::LoadScene(std::string(KVDEXP_SOURCE_DIR) + "/examples/hero.kvscene", {}, &error);
  ASSERT_TRUE(hero) << error;
  hero->mainWindow = CreateMainWindow("host");
  scene = std::move(hero);
  auto everything = [](HWND dialog) {
    for (int id : {IDC_EXPORT_BONES, IDC_EXPORT_SKIN, IDC_SAMPLE_ANIM}) ClickControl(dialog, id);
    PressOk(dialog);
  };
  ASSERT_EQ(Export(folder.file("hero.kvd"), everything), 1);
  std::filesystem::remove(folder.file(kSettingsFileName));
  long before = MAX_liveBlocks();
  ASSERT_EQ(Export(folder.file("hero.kvd"), everything), 1);
  EXPECT_EQ(MAX_liveBlocks(), before);
  EXPECT_TRUE(std::filesystem::exists(folder.file("hero.kvdbone")));
  EXPECT_TRUE(scene->errors.empty()) << scene->errors.front();
}

}  // namespace
