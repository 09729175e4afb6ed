// Edit fields: text replaced or appended at the selection, and the append hook that sees
// exactly the text added at the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/automation.h"
#include "platform/resources.h"

namespace {

// These ids only have to agree with the template below, where each control is declared, and with
// the GetDlgItem calls that look the controls up.
constexpr int kDialog = 400;
constexpr int kEdit = 1011;
constexpr int kReadOnly = 1012;

// The table is a function-local static, so the address given to RegisterStaticModule stays valid
// until the program ends.
const ModuleResources& resources() {
  static const ModuleResources r = {
      {},
      {{kDialog,
        "Edits",
        0,
        0,
        100,
        100,
        "MS Shell Dlg",
        8,
        WS_POPUP | WS_VISIBLE,
        {{kEdit, "EDIT", "", ES_MULTILINE, 0, 0, 90, 40},
         {kReadOnly, "EDIT", "fixed", ES_MULTILINE | ES_READONLY, 0, 50, 90, 40}}}},
      {}};
  return r;
}

// TRUE for WM_INITDIALOG lets the dialog manager set the default focus; 0 for other messages
// leaves them to its default handling.
INT_PTR plainProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

class EditField : public ::testing::Test {
 protected:
  void SetUp() override {
    // The module is registered once for the whole program, while the dialog is created anew for
    // each test and so starts with its template texts.
    static HINSTANCE module = RegisterStaticModule(&resources(), "edit-test");
    dialog = CreateDialogParamA(module, MAKEINTRESOURCEA(kDialog), nullptr, plainProc, 0);
    ASSERT_NE(dialog, nullptr);
    edit = GetDlgItem(dialog, kEdit);
    // The hook is set after the dialog exists, so texts from the template are not recorded in
    // added. It captures this, so it must not outlive the fixture.
    SetEditAppendHook([this](HWND window, const char* text) { added.push_back({window, text}); });
  }
  void TearDown() override {
    // The hook goes first, so nothing that happens while the window is destroyed can reach added.
    SetEditAppendHook(nullptr);
    DestroyWindow(dialog);
  }
  void select(long start, long end) {
    SendMessageA(edit, EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end));
  }
  void replace(const char* text) { SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text)); }

  struct Added {
    HWND window;
    std::string text;
  };
  HWND dialog = nullptr, edit = nullptr;
  std::vector<Added> added;
};

TEST_F(EditField, ReplacingTheSelection) {
  SetWindowTextA(edit, "hello world");
  added.clear();
  struct ReplaceCase {
    long start, end;
    const char* text;
    const char* result;
    bool appended;
  };
  // The cases run in order on one text, each starting from the result before it. "!" at 11 leaves
  // the caret at 12, where -1,-1 then puts "?". A reversed range (5,0) covers the same characters
  // as 0,5, and 100,200 is cut to the end of "all", position 3. Replacing the whole text is no
  // append, and neither is inserting "" at the end.
  const ReplaceCase cases[] = {
      {0, 5, "HELLO", "HELLO world", false},    {11, 11, "!", "HELLO world!", true},
      {-1, -1, "?", "HELLO world!?", true},     {5, 5, ",", "HELLO, world!?", false},
      {5, 0, "hello", "hello, world!?", false}, {0, -1, "all", "all", false},
      {100, 200, " end", "all end", true},      {3, 3, "", "all end", false},
  };
  for (const auto& c : cases) {
    added.clear();
    // Start -1 keeps the caret where the last replacement left it (after its text).
    select(c.start, c.end);
    replace(c.text);
    EXPECT_EQ(GetWindowTextString(edit), c.result) << c.start << "," << c.end << " " << c.text;
    ASSERT_EQ(added.size(), c.appended ? 1u : 0u) << c.text;
    if (c.appended) {
      EXPECT_EQ(added[0].window, edit);
      EXPECT_EQ(added[0].text, c.text);
    }
  }
}

TEST_F(EditField, SetTextReportsOnlyGrowthAtTheEnd) {
  SetWindowTextA(edit, "abc");
  SetWindowTextA(edit, "abcdef");
  SetWindowTextA(edit, "xyz");
  SetWindowTextA(edit, "xyz");
  // "abc" extends the empty text and "abcdef" extends "abc" by "def". "xyz" does not begin with
  // the old text and the repeated "xyz" adds nothing, so two reports remain.
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0].text, "abc");
  EXPECT_EQ(added[1].text, "def");
}

TEST_F(EditField, ReadOnlyFieldRefusesTypingButTakesProgramText) {
  // Typing goes the user's way and is refused by ES_READONLY; SetDlgItemTextA below goes the
  // program's way and is not.
  EXPECT_FALSE(TypeText(dialog, kReadOnly, "typed"));
  EXPECT_EQ(GetWindowTextString(GetDlgItem(dialog, kReadOnly)), "fixed");
  SetDlgItemTextA(dialog, kReadOnly, "set");
  EXPECT_EQ(GetWindowTextString(GetDlgItem(dialog, kReadOnly)), "set");
  EXPECT_TRUE(TypeText(dialog, kEdit, "typed"));
  EXPECT_EQ(GetWindowTextString(edit), "typed");
}

TEST_F(EditField, AppendingManyLinesKeepsEveryByte) {
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    std::string line = "line " + std::to_string(i) + "\r\n";
    select(-1, -1);
    // The caret is put at the end by the measured length, so a length that miscounted "\r\n" would
    // place the next line inside the text.
    int end = GetWindowTextLengthA(edit);
    select(end, end);
    replace(line.c_str());
    expected += line;
  }
  EXPECT_EQ(GetWindowTextString(edit), expected);
  // Joined in order, the reported pieces must equal the whole text: a lost, doubled or reordered
  // piece would show here even when the field itself is right.
  std::string seen;
  for (const auto& a : added) seen += a.text;
  EXPECT_EQ(seen, expected);
}

}  // namespace
