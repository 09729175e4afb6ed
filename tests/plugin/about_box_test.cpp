// The about box: opened modal over the host's window, closed by OK or Enter alone.
#include <gtest/gtest.h>

#include "export/kvd_exp.h"
#include "platform/automation.h"
#include "platform/resources.h"
#include "plugin/plugin_main.h"
#include "plugin/resource.h"
#include "tests/support/export_harness.h"

namespace {

// DialogBoxParamA does not return until the box ends, so the user's actions must come from the
// hook, which is set beforehand. It is removed afterwards so that it does not act on a later modal
// dialog. The result is whatever the box ended with.
INT_PTR RunAboutBox(const std::function<void(HWND)>& act) {
  SetModalDialogHook(act);
  INT_PTR result = DialogBoxParamA(kvdtest::PluginModule(), MAKEINTRESOURCEA(IDD_ABOUTBOX),
                                   CreateMainWindow("host"), AboutDlgProc, 0);
  SetModalDialogHook(nullptr);
  return result;
}

// A box nobody closed ends with -1 once the hook has returned: Escape and the close box leave
// it open.
TEST(AboutBox, OnlyOkOrEnterClosesIt) {
  struct Case {
    const char* what;
    std::function<void(HWND)> act;
    INT_PTR result;
  };
  // Each case opens a box of its own. The last one shows that a box which ignored Escape and the
  // close box still answers OK.
  const Case cases[] = {
      {"OK", [](HWND d) { ClickControl(d, IDOK); }, 1},
      {"Enter", [](HWND d) { PressKey(d, VK_RETURN); }, 1},
      {"Escape", [](HWND d) { PressKey(d, VK_ESCAPE); }, -1},
      {"close box", [](HWND d) { PressCloseBox(d); }, -1},
      {"Escape, close box, then OK",
       [](HWND d) {
         PressKey(d, VK_ESCAPE);
         PressCloseBox(d);
         ClickControl(d, IDOK);
       },
       1},
  };
  for (const auto& c : cases) EXPECT_EQ(RunAboutBox(c.act), c.result) << c.what;
}

TEST(AboutBox, ShowAboutOpensTheBoxOverTheGivenWindow) {
  // The return value is not needed; the call makes sure the plugin's module is set up before
  // ShowAbout, which is given no module.
  kvdtest::PluginModule();
  HWND host = CreateMainWindow("host");
  HWND parent = nullptr;
  std::string caption;
  // Parent and caption are read before the click, because OK ends the dialog. ShowAbout returns
  // only after that, so both are filled in by the time they are checked.
  SetModalDialogHook([&](HWND dialog) {
    parent = GetParent(dialog);
    caption = GetWindowTextString(dialog);
    ClickControl(dialog, IDOK);
  });
  KvdExp exporter;
  exporter.ShowAbout(host);
  SetModalDialogHook(nullptr);
  EXPECT_EQ(parent, host);
  EXPECT_EQ(caption, "About Ombrin Model Exporter");
}

TEST(AboutBox, TextNamesTheExporter) {
  const DialogTemplate* box = FindDialogTemplate(kvdtest::PluginModule(), IDD_ABOUTBOX);
  ASSERT_NE(box, nullptr);
  // The text is the second control of the template; the ASSERT keeps the index below within range.
  ASSERT_EQ(box->controls.size(), 2u);
  std::string text = box->controls[1].text;
  // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
  // two line breaks then make three lines in all.
  EXPECT_EQ(text.rfind("Ombrin File Exporter For 3DS Max 5.1\n", 0), 0u) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
}

}  // namespace
