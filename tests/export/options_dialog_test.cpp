// The options dialog driven as a user would: what it shows, what it greys out, what its spinners
// allow, and what OK stores into the exporter (and what Cancel does not).
#include <gtest/gtest.h>

#include <cstring>

#include "tests/export/dialog_fixture.h"

namespace {

using kvdtest::RunOptionsDialog;

// The control groups are split by what enables them: the From and To fields of the sampled range
// count only while objects are exported with "Sample animations" on.
const std::vector<int> kFromTo = {IDC_ANIM_START_SPIN, IDC_ANIM_END_SPIN, IDC_ANIM_START_EDIT,
                                  IDC_ANIM_END_EDIT};
// The counterpart of kFromTo: enabled while objects are exported and "Sample animations" is off,
// so the two groups are never expected enabled together.
const std::vector<int> kStaticFrame = {IDC_STATIC_FRAME_SPIN, IDC_STATIC_FRAME_EDIT};
// These follow "Export objects" alone, whatever the animation choice is.
const std::vector<int> kObjectOnly = {IDC_ONLY_SELECTED, IDC_SAMPLE_ANIM,   IDC_EXPORT_SKIN,
                                      IDC_SAMPLE_MATRIX, IDC_SAMPLE_VERTEX, IDC_STITCH_STRIPS};
// These follow "Export bones" alone; clearing "Export objects" does not grey them out.
const std::vector<int> kBone = {IDC_BONE_START_SPIN, IDC_BONE_END_SPIN, IDC_BONE_START_EDIT,
                                IDC_BONE_END_EDIT,   IDC_BONE_PATH,     IDC_BONE_PATH_BROWSE};
// Expected to stay enabled even with objects switched off, since they hold the buttons and
// checkboxes that lead out of that state.
const std::vector<int> kAlways = {
    IDOK,         IDCANCEL,         IDC_EXPORT_OBJECTS, IDC_EXPORT_BONES, IDC_OPEN_VIEWER,
    IDC_OPEN_LOG, IDC_OPEN_CONSOLE, IDC_NODE_TREE};

// Appends copies of the groups in the order given, without removing duplicates, so one case can
// name several groups in a single list.
std::vector<int> Join(std::initializer_list<std::vector<int>> groups) {
  std::vector<int> all;
  for (const auto& group : groups) all.insert(all.end(), group.begin(), group.end());
  return all;
}

// Opens the dialog directly on an exporter filled in by hand, without DoExport. The exporter lives
// for a whole test, so what one opening stores is still there at the next unless the test resets
// it.
class OptionsDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    kvdtest::PluginModule();
    scene = kvdtest::DialogScene();
    exporter.hostInterface = scene.get();
    exporter.options = ExportOptions{};
    exporter.boneFilePath = "out/hero.kvdbone";
  }
  std::unique_ptr<scene::Scene> scene;
  // Declared after scene and so destroyed before it, which keeps the raw hostInterface pointer
  // valid for the exporter's whole life.
  KvdExp exporter;
};

TEST_F(OptionsDialog, OpensWithTheDefaultsChecked) {
  std::vector<int> checked;
  RunOptionsDialog(exporter, [&](HWND dialog) {
    // The ids found checked are collected in the order of this list, so the expected vector below
    // has to follow the same order.
    for (int id : {IDC_SAMPLE_ANIM, IDC_ONLY_SELECTED, IDC_EXPORT_BONES, IDC_EXPORT_SKIN, IDC_SAMPLE_MATRIX,
                   IDC_SAMPLE_VERTEX, IDC_OPEN_VIEWER, IDC_OPEN_LOG, IDC_OPEN_CONSOLE, IDC_EXPORT_OBJECTS,
                   IDC_STITCH_STRIPS})
      if (IsDlgButtonChecked(dialog, id) == BST_CHECKED) checked.push_back(id);
    EXPECT_EQ(GetWindowTextString(GetDlgItem(dialog, IDC_BONE_PATH)), "out/hero.kvdbone");
    ClickControl(dialog, IDCANCEL);
  });
  EXPECT_EQ(checked, (std::vector<int>{IDC_SAMPLE_VERTEX, IDC_OPEN_LOG, IDC_EXPORT_OBJECTS}));
}

// One row: the flags stored before the dialog opens, the clicks made in it, and the controls that
// must then be enabled or greyed out. A control in neither list is not checked.
struct EnablingCase {
  const char* what;
  std::uint8_t exportObjects, sampleAnimation, exportBones;
  std::vector<int> clicks;
  std::vector<int> enabled, disabled;
};

TEST_F(OptionsDialog, EnablesOnlyWhatTheChoicesUse) {
  // A click toggles, so two clicks on "Export objects" end where they began, but the dependent
  // controls must come back according to the animation flag. In the last row animations are stored
  // as on, yet From and To stay greyed out because objects are off, while the bone group is
  // enabled on its own.
  const EnablingCase cases[] = {
      {"defaults", 1, 0, 0, {}, Join({kAlways, kObjectOnly, kStaticFrame}), Join({kFromTo, kBone})},
      {"sample animations", 1, 0, 0, {IDC_SAMPLE_ANIM}, Join({kObjectOnly, kFromTo}), kStaticFrame},
      {"objects cleared", 1, 0, 0, {IDC_EXPORT_OBJECTS}, kAlways, Join({kObjectOnly, kFromTo, kStaticFrame})},
      {"objects cleared and set",
       1,
       0,
       0,
       {IDC_EXPORT_OBJECTS, IDC_EXPORT_OBJECTS},
       Join({kObjectOnly, kStaticFrame}),
       kFromTo},
      {"objects cleared and set, animations",
       1,
       1,
       0,
       {IDC_EXPORT_OBJECTS, IDC_EXPORT_OBJECTS},
       Join({kObjectOnly, kFromTo}),
       kStaticFrame},
      {"bones set", 1, 0, 0, {IDC_EXPORT_BONES}, kBone, {}},
      {"bones cleared", 1, 0, 1, {IDC_EXPORT_BONES}, {}, kBone},
      {"stored: no objects, bones, animations",
       0,
       1,
       1,
       {},
       Join({kAlways, kBone}),
       Join({kObjectOnly, kFromTo, kStaticFrame})},
  };
  for (const auto& c : cases) {
    // All three flags are written for each row, so no row depends on the one before it.
    exporter.options.exportObjects = c.exportObjects;
    exporter.options.sampleAnimation = c.sampleAnimation;
    exporter.options.exportBones = c.exportBones;
    RunOptionsDialog(exporter, [&](HWND dialog) {
      // Each click must be accepted, or the checks after it would look at a state the row does not
      // describe.
      for (int id : c.clicks) EXPECT_TRUE(ClickControl(dialog, id)) << c.what << ": click " << id;
      for (int id : c.enabled) EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, id))) << c.what << ": " << id;
      for (int id : c.disabled) EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, id))) << c.what << ": " << id;
      ClickControl(dialog, IDCANCEL);
    });
  }
}

// -250 and 6500 ticks at 160 a frame: truncation gives frames -1 and 40 (flooring would give -2).
TEST_F(OptionsDialog, SpinnersKeepToTheAnimationRangeInWholeFrames) {
  // At 160 ticks a frame the ends are -1.56 and 40.6 frames, so neither falls on a whole frame and
  // the rounding shows.
  scene->animRange = Interval(-250, 6500);
  struct Expected {
    int spinner, value;
  };
  // The two From spinners and the static frame start at the low end of the range, the two To
  // spinners at the high end; all five share the same limits.
  const Expected spinners[] = {{IDC_ANIM_START_SPIN, -1},
                               {IDC_ANIM_END_SPIN, 40},
                               {IDC_BONE_START_SPIN, -1},
                               {IDC_BONE_END_SPIN, 40},
                               {IDC_STATIC_FRAME_SPIN, -1}};
  RunOptionsDialog(exporter, [&](HWND dialog) {
    for (const auto& e : spinners) {
      SpinnerState state{};
      ASSERT_TRUE(GetSpinnerState(GetDlgItem(dialog, e.spinner), &state)) << e.spinner;
      EXPECT_EQ(state.minimum, -1) << e.spinner;
      EXPECT_EQ(state.maximum, 40) << e.spinner;
      EXPECT_EQ(state.value, e.value) << e.spinner;
      EXPECT_EQ(state.scale, 1.0f) << e.spinner;
    }
    ClickControl(dialog, IDCANCEL);
  });

  struct Typed {
    const char* text;
    int stored;
  };
  // Typed values outside -1 to 40 are pulled to the nearer limit: 500 is stored as 40 and -100 as
  // -1, while 12 and the limit 40 itself stay as typed.
  const Typed typed[] = {{"12", 12}, {"500", 40}, {"-100", -1}, {"40", 40}};
  for (const auto& t : typed) {
    ASSERT_EQ(RunOptionsDialog(exporter,
                               [&](HWND dialog) {
                                 EXPECT_TRUE(TypeText(dialog, IDC_STATIC_FRAME_EDIT, t.text));
                                 ClickControl(dialog, IDOK);
                               }),
              IDOK);
    // Without "Sample animations" the one static frame is the whole sampled range.
    EXPECT_EQ(exporter.options.animStart, t.stored) << t.text;
    EXPECT_EQ(exporter.options.animEnd, t.stored) << t.text;
  }
}

TEST_F(OptionsDialog, OkStoresEveryChoice) {
  ASSERT_EQ(
      RunOptionsDialog(exporter,
                       [](HWND dialog) {
                         // Clicks toggle the defaults: "Open log" starts checked and ends as 0,
                         // the others listed start clear and end as 1. "Sample animations" has to
                         // be on for From and To to be stored; otherwise the static frame would
                         // fill both ends.
                         for (int id : {IDC_SAMPLE_ANIM, IDC_EXPORT_BONES, IDC_EXPORT_SKIN, IDC_SAMPLE_MATRIX,
                                        IDC_STITCH_STRIPS, IDC_OPEN_VIEWER, IDC_OPEN_CONSOLE, IDC_OPEN_LOG})
                           ASSERT_TRUE(ClickControl(dialog, id)) << id;
                         // The four numbers differ from each other and from the scene's 0 and 20,
                         // so a swapped field or an untouched default would be noticed.
                         TypeText(dialog, IDC_ANIM_START_EDIT, "3");
                         TypeText(dialog, IDC_ANIM_END_EDIT, "9");
                         TypeText(dialog, IDC_BONE_START_EDIT, "2");
                         TypeText(dialog, IDC_BONE_END_EDIT, "4");
                         TypeText(dialog, IDC_BONE_PATH, "elsewhere/skeleton.kvdbone");
                         ClickControl(dialog, IDOK);
                       }),
      IDOK);
  const ExportOptions& o = exporter.options;
  EXPECT_EQ(o.exportSkin, 1);
  EXPECT_EQ(o.sampleAnimation, 1);
  EXPECT_EQ(o.exportBones, 1);
  EXPECT_EQ(o.stitchStrips, 1);
  EXPECT_EQ(o.sampleMatrix, 1);
  EXPECT_EQ(o.openViewer, 1);
  EXPECT_EQ(o.openConsole, 1);
  EXPECT_EQ(o.openLogWindow, 0);
  EXPECT_EQ(o.exportObjects, 1);
  EXPECT_EQ(o.animStart, 3);
  EXPECT_EQ(o.animEnd, 9);
  EXPECT_EQ(o.boneAnimStart, 2);
  EXPECT_EQ(o.boneAnimEnd, 4);
  EXPECT_EQ(exporter.boneFilePath, "elsewhere/skeleton.kvdbone");
}

TEST_F(OptionsDialog, AcceptsFromAfterTo) {
  // Set before opening, so the dialog starts with both choices on and the From and To fields in
  // use without a click.
  exporter.options.sampleAnimation = 1;
  exporter.options.exportBones = 1;
  RunOptionsDialog(exporter, [](HWND dialog) {
    TypeText(dialog, IDC_ANIM_START_EDIT, "15");
    TypeText(dialog, IDC_ANIM_END_EDIT, "5");
    TypeText(dialog, IDC_BONE_START_EDIT, "20");
    TypeText(dialog, IDC_BONE_END_EDIT, "0");
    ClickControl(dialog, IDOK);
  });
  // Both ends lie within 0 to 20, so the limits leave them alone, and the dialog does not swap or
  // reject them. Refusing an empty range is left to the export run.
  EXPECT_EQ(exporter.options.animStart, 15);
  EXPECT_EQ(exporter.options.animEnd, 5);
  EXPECT_EQ(exporter.options.boneAnimStart, 20);
  EXPECT_EQ(exporter.options.boneAnimEnd, 0);
}

// Stored frame numbers are not taken up: each opening starts from the scene's range, and the
// greyed-out spinners give their values too.
TEST_F(OptionsDialog, StartsFromTheSceneRangeEveryTime) {
  for (int opening = 0; opening < 2; ++opening) {
    // 77 is outside the scene's 0 to 20, so a stored number that was taken up would show as 77 or
    // as the limit 20, not as the expected start.
    exporter.options.animStart = exporter.options.animEnd = 77;
    exporter.options.boneAnimStart = exporter.options.boneAnimEnd = 77;
    std::vector<std::string> shown;
    RunOptionsDialog(exporter, [&](HWND dialog) {
      for (int id : {IDC_ANIM_START_EDIT, IDC_ANIM_END_EDIT, IDC_BONE_START_EDIT, IDC_BONE_END_EDIT,
                     IDC_STATIC_FRAME_EDIT})
        shown.push_back(GetWindowTextString(GetDlgItem(dialog, id)));
      ClickControl(dialog, IDOK);
    });
    EXPECT_EQ(shown, (std::vector<std::string>{"0", "20", "0", "20", "0"})) << "opening " << opening;
    EXPECT_EQ(exporter.options.animStart, 0);
    // The To field shows 20, but with "Sample animations" off the static frame 0 is stored at both
    // ends. The bone range below keeps its 0 to 20 even though bones are off.
    EXPECT_EQ(exporter.options.animEnd, 0);
    EXPECT_EQ(exporter.options.boneAnimStart, 0);
    EXPECT_EQ(exporter.options.boneAnimEnd, 20);
  }
}

// "Only selected object" is stored at OK like every other checkbox.
TEST_F(OptionsDialog, StoresFlagsAsZeroOrOneOnlySelectedIncluded) {
  struct Case {
    std::uint8_t onlySelected;
    bool click;
  };
  // Any nonzero byte counts as checked, so 0x7F covers a flag that is set without being 1.
  const Case cases[] = {{0, false}, {0, true}, {0x7F, false}, {0x7F, true}};
  for (const auto& c : cases) {
    ExportOptions odd;
    // Fills every byte, frame numbers included; those do no harm, as the dialog starts from the
    // scene's range. The cast to void* tells the compiler that overwriting the object's bytes is
    // meant.
    std::memset(static_cast<void*>(&odd), 0x7F, sizeof(odd));
    odd.onlySelected = c.onlySelected;
    exporter.options = odd;
    bool shownChecked = false;
    RunOptionsDialog(exporter, [&](HWND dialog) {
      shownChecked = IsDlgButtonChecked(dialog, IDC_ONLY_SELECTED) == BST_CHECKED;
      if (c.click) ClickControl(dialog, IDC_ONLY_SELECTED);
      ClickControl(dialog, IDOK);
    });
    const ExportOptions& o = exporter.options;
    EXPECT_EQ(shownChecked, c.onlySelected != 0);
    // The second != acts as an exclusive or: 0x7F with a click gives true != true, so 0 is
    // expected; 0 with a click gives false != true, so 1.
    EXPECT_EQ(o.onlySelected, (c.onlySelected != 0) != c.click ? 1 : 0) << "click " << c.click;
    // None of these was clicked, so each went in as 0x7F, showed as checked and must come back as
    // exactly 1.
    for (std::uint8_t flag : {o.exportSkin, o.sampleAnimation, o.exportBones, o.stitchStrips, o.openViewer,
                              o.openLogWindow, o.openConsole, o.sampleMatrix, o.exportObjects})
      EXPECT_EQ(flag, 1);
  }
}

TEST_F(OptionsDialog, KeepsAtMost258CharactersOfBonePath) {
  struct Case {
    std::size_t length;
    bool bonesOn;  // the field is greyed out without bones, and still stored
    std::size_t stored;
  };
  // 258 and 259 sit on either side of the limit: the first is kept whole, the second loses one
  // character.
  const Case cases[] = {
      {10, true, 10}, {258, true, 258}, {259, true, 258}, {300, true, 258}, {300, false, 258}};
  for (const auto& c : cases) {
    // The ending makes the cut visible: at length 259 there are 255 letters and ".kvd", and the
    // stored path ends in ".kv".
    std::string path(c.length - 4, 'p');
    path += ".kvd";
    exporter.options.exportBones = c.bonesOn;
    // With bones off the long path is not typed but comes in through the exporter, so the cut must
    // also apply to a path the dialog was merely opened with.
    exporter.boneFilePath = c.bonesOn ? "start.kvdbone" : path;
    RunOptionsDialog(exporter, [&](HWND dialog) {
      if (c.bonesOn) {
        EXPECT_TRUE(TypeText(dialog, IDC_BONE_PATH, path));
      }
      ClickControl(dialog, IDOK);
    });
    EXPECT_EQ(exporter.boneFilePath, path.substr(0, c.stored)) << c.length;
  }
}

TEST_F(OptionsDialog, BrowseButtonAndTreeChangeNothing) {
  // Runs the same session from the same starting state with or without the extra clicks, so any
  // difference in the results comes from the browse button or the tree.
  auto run = [&](bool touch) {
    exporter.options = ExportOptions{};
    exporter.boneFilePath = "out/hero.kvdbone";
    INT_PTR result = RunOptionsDialog(exporter, [&](HWND dialog) {
      // Bones are switched on first because the browse button is greyed out without them.
      ClickControl(dialog, IDC_EXPORT_BONES);
      if (touch) {
        EXPECT_TRUE(ClickControl(dialog, IDC_BONE_PATH_BROWSE));
        ClickControl(dialog, IDC_NODE_TREE);
        // Sends the tree's command straight to the dialog as well, with notification code 0 and no
        // control handle.
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_NODE_TREE, 0), 0);
      }
      ClickControl(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    std::vector<char> bytes(sizeof(ExportOptions));
    // Comparing raw bytes covers the whole struct, including fields added later.
    std::memcpy(bytes.data(), &exporter.options, sizeof(ExportOptions));
    return std::make_pair(bytes, exporter.boneFilePath);
  };
  EXPECT_EQ(run(true), run(false));
}

TEST_F(OptionsDialog, CancelStoresNothing) {
  enum How { kButton, kEscape, kCloseBox };
  for (How how : {kButton, kEscape, kCloseBox}) {
    ExportOptions before;
    // Neither value could survive OK: 0x7F would become 1, and 123 would be replaced by a frame
    // from the scene's range. A store by mistake therefore shows in the byte comparison.
    before.exportSkin = 0x7F;
    before.animStart = 123;
    exporter.options = before;
    exporter.boneFilePath = "derived.kvdbone";
    INT_PTR result = RunOptionsDialog(exporter, [&](HWND dialog) {
      ClickControl(dialog, IDC_EXPORT_OBJECTS);
      ClickControl(dialog, IDC_EXPORT_BONES);
      TypeText(dialog, IDC_BONE_PATH, "typed.kvdbone");
      if (how == kButton) ClickControl(dialog, IDCANCEL);
      if (how == kEscape) PressKey(dialog, VK_ESCAPE);
      if (how == kCloseBox) PressCloseBox(dialog);
    });
    // All three ways out give 0, not IDCANCEL, so a caller can tell them from IDOK by zero alone.
    EXPECT_EQ(result, 0) << how;
    EXPECT_EQ(std::memcmp(&exporter.options, &before, sizeof(ExportOptions)), 0) << how;
    EXPECT_EQ(exporter.boneFilePath, "derived.kvdbone") << how;
  }
}

TEST_F(OptionsDialog, EnterConfirms) {
  // The hook sends only the key, so an IDOK result means Enter alone closed the dialog as OK does.
  EXPECT_EQ(RunOptionsDialog(exporter, [](HWND dialog) { PressKey(dialog, VK_RETURN); }), IDOK);
}

TEST_F(OptionsDialog, TreeShowsEveryNodeUnderItsParent) {
  std::vector<TreeLine> lines;
  RunOptionsDialog(exporter, [&](HWND dialog) {
    // Read while the dialog is open, since the tree control goes away with it.
    lines = GetTreeViewLines(GetDlgItem(dialog, IDC_NODE_TREE));
    ClickControl(dialog, IDCANCEL);
  });
  std::vector<std::pair<int, std::string>> shown;
  for (const auto& line : lines) shown.emplace_back(line.depth, line.text);
  // Each node is followed by its whole subtree before its next sibling, so "lamp" comes after
  // "hand" although it is only one level deep.
  EXPECT_EQ(shown, (std::vector<std::pair<int, std::string>>{
                       {0, "Scene Root"}, {1, "hero"}, {2, "arm"}, {3, "hand"}, {1, "lamp"}}));
}

TEST_F(OptionsDialog, TreeTakesAVeryDeepHierarchy) {
  // A walk that called itself once per level would need 20000 nested calls here.
  constexpr int kDepth = 20000;
  scene::SceneNode* parent = scene->Root();
  for (int i = 0; i < kDepth; ++i) parent = scene->CreateNode("n" + std::to_string(i), parent);
  std::vector<TreeLine> lines;
  RunOptionsDialog(exporter, [&](HWND dialog) {
    lines = GetTreeViewLines(GetDlgItem(dialog, IDC_NODE_TREE));
    ClickControl(dialog, IDCANCEL);
  });
  // The five are the root and the fixture's four nodes. The chain hangs from the root after
  // "lamp", so it is listed last: n0 at depth 1, n19999 at depth 20000. The size is asserted first
  // because back() needs a line to return.
  ASSERT_EQ(lines.size(), 5u + kDepth);
  EXPECT_EQ(lines.back().depth, kDepth);
  EXPECT_EQ(lines.back().text, "n" + std::to_string(kDepth - 1));
}

}  // namespace

namespace {

TEST(OptionsDialogWithoutScene, EndsAtOnceWithNothingToShow) {
  KvdExp exporter;  // no host interface
  int hookCalls = 0;
  // The hook should never run. If a dialog did open, the OK click would close it and the count
  // would report it.
  SetModalDialogHook([&](HWND dialog) {
    ++hookCalls;
    ClickControl(dialog, IDOK);
  });
  // Covers both ways of having no scene: no exporter at all, and an exporter whose host interface
  // is null. RunOptionsDialog cannot be used for either, as it reads the parent window through the
  // host interface.
  for (LPARAM exporterParam : {LPARAM{0}, reinterpret_cast<LPARAM>(&exporter)}) {
    EXPECT_EQ(DialogBoxParamA(kvdtest::PluginModule(), MAKEINTRESOURCEA(IDD_PANEL), nullptr, OptionsDlgProc,
                              exporterParam),
              0);
  }
  // The hook holds a reference to the local hookCalls, so it has to be removed before the test
  // returns.
  SetModalDialogHook(nullptr);
  EXPECT_EQ(exporter.options.exportSkin, 0);
  EXPECT_EQ(hookCalls, 0);
}

}  // namespace
