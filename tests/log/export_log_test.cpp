// The export log: its window (dialog 105) and the console, the banner, line endings, the cut of
// long lines, and how the window is dismissed; each line is appended, never rewritten.
#include "log/export_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "platform/resources.h"

namespace {

// Id of the edit field that ExportLog appends to; the template and the GetDlgItem lookups below
// share it, so it must stay equal to the id the log itself uses.
constexpr int kLogEdit = 1011;
// Goes unescaped into the regular expression of expectBanner, which works because '=' has no
// special meaning there.
const std::string kRule(48, '=');

// The log window as the plug-in's resources describe it.
const ModuleResources& resources() {
  // Static, so the pointer handed to RegisterStaticModule stays valid until the process ends. The
  // styles matter to the tests: OK (id 1) carries WS_DISABLED and the dialog lacks WS_VISIBLE, so
  // the log has to enable and show them itself.
  static const ModuleResources r = {
      {},
      {{105,
        "KVD Exporter Log",
        0,
        0,
        253,
        226,
        "MS Shell Dlg",
        8,
        DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU,
        {{1, "BUTTON", "OK", BS_DEFPUSHBUTTON | BS_FLAT | WS_DISABLED | WS_TABSTOP, 192, 201, 54, 18},
         {kLogEdit, "EDIT", "",
          ES_MULTILINE | ES_AUTOHSCROLL | ES_READONLY | WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP, 7,
          7, 239, 191}}}},
      {}};
  return r;
}

HINSTANCE logModule() {
  // Registered on the first call; later calls return the same handle, so the tests share one
  // module.
  static HINSTANCE module = RegisterStaticModule(&resources(), "export-log-test");
  return module;
}

class ExportLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log is one object for the process: start each test closed, with the console flag
    // clear (an Open without console clears it) and no console.
    log.Open(logModule(), false);
    log.Close();
    FreeConsole();
    // Installed after the reset above, so console starts empty and holds just what the test body
    // causes.
    SetConsoleSink([this](const char* bytes, std::size_t count) { console.append(bytes, count); });
  }
  void TearDown() override {
    log.Close();
    FreeConsole();
    // The sink captures this fixture; left installed, a later console write would append to a
    // destroyed string.
    SetConsoleSink(nullptr);
    // The hooks set in the tests capture locals of the test body by reference, and those are gone
    // by now.
    SetEditAppendHook(nullptr);
  }

  // Reads the whole field on every call, so a test can note the size before an action and compare
  // just the part added after it.
  std::string windowText() { return GetWindowTextString(GetDlgItem(log.Window(), kLogEdit)); }

  ExportLog& log = ExportLog::Instance();
  std::string console;
};

// The three banner lines, each followed by end.
void expectBanner(const std::string& text, const std::string& end) {
  // The end string is matched literally. The day may begin with a space, as in "Mar  7", which is
  // how __DATE__ pads days below 10.
  std::regex banner(kRule + end +
                    "Welcome to KvdExp Console \\[build date [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} " +
                    "[0-9]{2}:[0-9]{2}:[0-9]{2}\\]" + end + kRule + end);
  // regex_match has to cover the whole string, so a pass also proves that nothing stands before or
  // after the three lines.
  EXPECT_TRUE(std::regex_match(text, banner)) << text;
}

// The console is still allocated after Close, so the empty capture shows that the missing window
// alone is enough to drop both lines.
TEST_F(ExportLogTest, PrintWithoutWindowChangesNothing) {
  log.Open(logModule(), true);  // console flag set, console allocated
  log.Close();
  console.clear();
  log.Print("dropped");
  log.Printf("dropped %d", 2);
  EXPECT_FALSE(log.IsOpen());
  EXPECT_EQ(console, "");
  EXPECT_TRUE(IsConsoleAllocated()) << "Close leaves the console alone";
}

TEST_F(ExportLogTest, BannerReachesTheConsoleOnlyFromTheSecondOpen) {
  ASSERT_TRUE(log.Open(logModule(), true));
  expectBanner(windowText(), "\r\n");
  EXPECT_EQ(console, "") << "the console flag is set after the banner";
  EXPECT_TRUE(IsConsoleAllocated());
  log.Print("first run");
  EXPECT_EQ(console, "first run\n");

  // A second run while the window is still open: same window, same text, a new banner.
  HWND window = log.Window();
  std::string before = windowText();
  console.clear();
  ASSERT_TRUE(log.Open(logModule(), true));
  EXPECT_EQ(log.Window(), window);
  // An ASSERT, because substr on the next line throws if the text has become shorter than before.
  ASSERT_EQ(windowText().compare(0, before.size(), before), 0);
  expectBanner(windowText().substr(before.size()), "\r\n");
  expectBanner(console, "\n");
}

TEST_F(ExportLogTest, LineEndingsInWindowAndConsole) {
  log.Open(logModule(), true);
  // Open has already written the banner; its length is where the lines of this test begin.
  std::size_t bannerEnd = windowText().size();
  log.Print("plain");
  log.Print("");
  log.Print("ends in newline\n");
  // The log adds its own line end to the text as given: CR LF in the window, LF on the console. A
  // newline inside the text is not translated, so "ends in newline\n" is followed by "\r\n" here
  // and by a second "\n" on the console.
  EXPECT_EQ(windowText().substr(bannerEnd), "plain\r\n\r\nends in newline\n\r\n");
  EXPECT_EQ(console, "plain\n\nends in newline\n\n");
}

TEST_F(ExportLogTest, PrintfCutsLinesAt1023Characters) {
  log.Open(logModule(), true);
  // These lengths straddle the limit: 1022 and 1023 come through whole, 1024 loses one character,
  // 5000 loses 3977, and 0 still produces a bare line end.
  const std::size_t lengths[] = {0, 1022, 1023, 1024, 5000};
  for (std::size_t length : lengths) {
    std::size_t start = windowText().size();
    console.clear();
    log.Printf("%s", std::string(length, 'x').c_str());
    // The line end is added after the cut and does not count towards the 1023, so a full line
    // takes 1025 bytes in the window and 1024 on the console.
    std::string shown(std::min<std::size_t>(length, 1023), 'x');
    EXPECT_EQ(windowText().substr(start), shown + "\r\n") << length;
    EXPECT_EQ(console, shown + "\n") << length;
  }
  std::size_t start = windowText().size();
  log.Printf("[KvdExp::ImportBoneData] number of bones = %d", 3);
  EXPECT_EQ(windowText().substr(start), "[KvdExp::ImportBoneData] number of bones = 3\r\n");
}

// One way to dismiss the log: how labels a failure, dismiss gets the open window, and consoleKept
// is the expected state of the console afterwards.
struct DismissCase {
  const char* how;
  std::function<void(HWND)> dismiss;
  bool consoleKept;
};

TEST_F(ExportLogTest, OkKeepsTheConsoleWhileCloseBoxDestroyAndQuitFreeIt) {
  const DismissCase cases[] = {
      {"OK", [](HWND w) { EXPECT_TRUE(ClickControl(w, 1)); }, true},
      {"Close", [](HWND) { ExportLog::Instance().Close(); }, true},
      {"close box", PressCloseBox, false},
      {"WM_DESTROY", [](HWND w) { DestroyWindow(w); }, false},
      {"WM_QUIT", [](HWND w) { SendMessageA(w, WM_QUIT, 0, 0); }, false},
  };
  for (const auto& c : cases) {
    // The previous case destroyed the window, so every pass needs a fresh Open, which also
    // allocates the console again.
    ASSERT_TRUE(log.Open(logModule(), true)) << c.how;
    HWND window = log.Window();
    log.Show(true);
    // OK starts greyed and a greyed button takes no click, so the first case would fail without
    // this.
    log.EnableOk(true);
    c.dismiss(window);
    EXPECT_FALSE(log.IsOpen()) << c.how;
    EXPECT_FALSE(IsWindow(window)) << c.how;
    EXPECT_EQ(IsConsoleAllocated(), c.consoleKept) << c.how;
    // OK and Close leave the console allocated; freeing it here keeps one case from deciding the
    // result of the next.
    FreeConsole();
  }
}

TEST_F(ExportLogTest, OkButtonAndVisibilityFollowShowAndEnableOk) {
  log.EnableOk(true);  // no window: nothing to do
  log.Show(true);
  EXPECT_FALSE(log.IsOpen());

  ASSERT_TRUE(log.Open(logModule(), false));
  HWND window = log.Window();
  EXPECT_FALSE(IsWindowVisible(window)) << "created hidden";
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, 1))) << "OK starts greyed";
  log.Show(true);
  EXPECT_TRUE(IsWindowVisible(window));
  // IsWindowVisible takes the parents into account, so the field counts as shown only once the
  // dialog is.
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, kLogEdit)));
  // Clicked after Show, so the refusal comes from the greyed state and not from a hidden window.
  EXPECT_FALSE(ClickControl(window, 1)) << "a greyed OK does nothing";
  EXPECT_TRUE(log.IsOpen());
  log.EnableOk(true);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, 1)));
  log.EnableOk(false);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, 1)));
  log.Show(false);
  EXPECT_FALSE(IsWindowVisible(window));
}

TEST_F(ExportLogTest, ClosedDuringARunDropsTheRestOfTheRun) {
  log.Open(logModule(), true);
  log.Show(true);
  log.Print("before");
  // The user's close box waits in the queue until the log pumps it after the next line.
  PostMessageA(log.Window(), WM_CLOSE, 0, 0);
  // Print appends its line first and then dispatches waiting messages, so this text still arrives
  // although the log is closed when the call returns.
  log.Print("last line shown");
  EXPECT_FALSE(log.IsOpen());
  console.clear();
  // The close box freed the console. With a new one in place, the silence below must come from the
  // missing window.
  AllocConsole();
  log.Print("after");
  EXPECT_EQ(console, "") << "no window, nothing anywhere";
}

TEST_F(ExportLogTest, WindowThatCannotBeCreatedKeepsTheLogSilent) {
  static const ModuleResources empty;
  HINSTANCE noDialog = RegisterStaticModule(&empty, "no-log-dialog");
  // SetUp left the log closed, so this Open must create a window and cannot reuse one; the module
  // has no dialog 105 to build it from.
  EXPECT_FALSE(log.Open(noDialog, true));
  log.Print("nowhere");
  EXPECT_FALSE(log.IsOpen());
  EXPECT_EQ(console, "");
}

// The text the log builds by appending equals the text of reading and rewriting the whole
// field for every line, and the append hook sees exactly the lines.
TEST_F(ExportLogTest, AppendedTextEqualsReadAndRewriteText) {
  log.Open(logModule(), false);
  HWND logEdit = GetDlgItem(log.Window(), kLogEdit);
  std::string hooked;
  // Set after Open, so the banner is not collected. The handle check keeps appends to other edit
  // fields out.
  SetEditAppendHook([&hooked, logEdit](HWND edit, const char* added) {
    if (edit == logEdit) hooked += added;
  });
  // A second dialog from the same template, without a procedure, serves as a plain field to
  // compare with.
  HWND reference = CreateDialogParamA(logModule(), MAKEINTRESOURCEA(105), nullptr, nullptr, 0);
  HWND referenceEdit = GetDlgItem(reference, kLogEdit);
  // Both fields start from the same banner, so later differences can come only from the lines.
  SetWindowTextA(referenceEdit, windowText().c_str());
  auto rewrite = [referenceEdit](const std::string& line) {
    int length = GetWindowTextLengthA(referenceEdit);
    // One byte more than the length, because the size given to WM_GETTEXT includes the terminating
    // null.
    std::vector<char> old(static_cast<std::size_t>(length) + 1);
    SendMessageA(referenceEdit, WM_GETTEXT, old.size(), reinterpret_cast<LPARAM>(old.data()));
    std::string text = std::string(old.data()) + line + "\r\n";
    SendMessageA(referenceEdit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  };

  // The edge cases are an empty line, a line with its own newline, and 1023 characters, the
  // longest line Printf lets through.
  const std::vector<std::string> lines = {
      "++ [KvdExp::FreeAll]",   "",
      "  + Importing material", "!!! Invalid texture file name for material m\n",
      std::string(1023, 'y'),   "-- [KvdExp::FreeAll]",
  };
  std::string printed;
  for (const auto& line : lines) {
    log.Print(line.c_str());
    rewrite(line);
    printed += line + "\r\n";
  }
  EXPECT_EQ(windowText(), GetWindowTextString(referenceEdit));
  EXPECT_EQ(hooked, printed) << "each line reaches the field as an append of that line";
  // TearDown closes the log's window, but this dialog belongs to the test.
  DestroyWindow(reference);
}

TEST_F(ExportLogTest, TwentyThousandLinesStayFast) {
  log.Open(logModule(), true);
  log.Show(true);
  std::size_t lines = 0;
  SetEditAppendHook([&lines](HWND, const char*) { ++lines; });
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20000; ++i)
    log.Printf("    + Vertex %d of a mesh with a reasonably long name [%s]", i, "Body");
  // Taken before the text is read back and searched, so the checks do not count towards the limit.
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RecordProperty("seconds", std::to_string(seconds));
  // One hook call per line: the text and its line end arrive as a single append.
  EXPECT_EQ(lines, 20000u);
  std::string text = windowText();
  EXPECT_NE(text.find("Vertex 19999 of a mesh with a reasonably long name [Body]\r\n"), std::string::npos);
  // The banner of a first Open does not reach the console, so the count is exactly one newline per
  // printed line.
  EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 20000);
  // Rewriting the whole text per line would copy about 1.3 GB here; appending copies 1.3 MB.
  EXPECT_LT(seconds, 2.0);
}

}  // namespace
