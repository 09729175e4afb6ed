// The dialog runtime: dialogs made from a module's template, the modal loop with its hook, the
// dialog manager's default answers, keys, clicks on buttons and radio groups, and modeless
// dialogs that end by being destroyed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/custom_controls.h"
#include "platform/automation.h"
#include "platform/resources.h"

namespace {

constexpr int kDialog = 200;
constexpr int kCheck = 10, kDisabledCheck = 11;
// A1 and B1 carry WS_GROUP in the template, which divides the five buttons into a group of three
// and a group of two.
constexpr int kRadioA1 = 20, kRadioA2 = 21, kRadioA3 = 22, kRadioB1 = 30, kRadioB2 = 31;
constexpr int kEdit = 40;
// Has a greyed default button and no control with id 2, for the cases where Enter or the close box
// finds no usable button.
constexpr int kDialogWithoutCancel = 201;
constexpr int kDialogWithUnknownClass = 202;

const ModuleResources& resources() {
  static const ModuleResources r = {
      {},
      {{kDialog,
        "Runtime",
        0,
        0,
        200,
        100,
        "MS Shell Dlg",
        8,
        WS_POPUP | WS_CAPTION | WS_SYSMENU,
        {{1, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 10, 80, 50, 14},
         {2, "BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 70, 80, 50, 14},
         {kCheck, "BUTTON", "Check", BS_AUTOCHECKBOX | WS_TABSTOP, 10, 10, 60, 10},
         {kDisabledCheck, "BUTTON", "Greyed", BS_AUTOCHECKBOX | WS_DISABLED, 10, 20, 60, 10},
         {kRadioA1, "BUTTON", "A1", BS_AUTORADIOBUTTON | WS_GROUP, 10, 30, 40, 10},
         {kRadioA2, "BUTTON", "A2", BS_AUTORADIOBUTTON, 50, 30, 40, 10},
         {kRadioA3, "BUTTON", "A3", BS_AUTORADIOBUTTON, 90, 30, 40, 10},
         {kRadioB1, "BUTTON", "B1", BS_AUTORADIOBUTTON | WS_GROUP, 10, 40, 40, 10},
         {kRadioB2, "BUTTON", "B2", BS_AUTORADIOBUTTON, 50, 40, 40, 10},
         {-1, "STATIC", "Label", 0, 10, 50, 40, 8},
         {kEdit, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER, 10, 60, 80, 12}}},
       {kDialogWithoutCancel,
        "No cancel",
        0,
        0,
        100,
        50,
        "MS Shell Dlg",
        8,
        WS_POPUP | WS_CAPTION | WS_SYSMENU,
        {{1, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_DISABLED, 10, 30, 50, 14}}},
       {kDialogWithUnknownClass,
        "Broken",
        0,
        0,
        100,
        50,
        "MS Shell Dlg",
        8,
        WS_POPUP,
        {{1, "NoSuchControlClass", "", 0, 0, 0, 10, 10}}}},
      {}};
  return r;
}

HINSTANCE module() {
  // Runs once, on the first call. The order matters: InitCustomControls takes the handle that
  // RegisterStaticModule returns.
  static HINSTANCE h = [] {
    InitCommonControls();
    HINSTANCE m = RegisterStaticModule(&resources(), "dialog-runtime-test");
    InitCustomControls(m);
    return m;
  }();
  return h;
}

// What the dialog procedure saw.
struct Seen {
  LPARAM initParam = 0;
  std::vector<int> commands;  // ids of WM_COMMAND
  int destroys = 0;
  // An input, not a record: a test clears it to make recordingProc ignore Cancel.
  bool endOnCancel = true;
};
// Global because a dialog procedure is a plain function and cannot capture the fixture; SetUp
// resets it before each test.
Seen seen;

// Records what arrives and ends the dialog on OK or Cancel. The command is stored before EndDialog
// is called, so the one that closes the dialog is in the list too.
INT_PTR recordingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      seen.initParam = lParam;
      return TRUE;
    case WM_COMMAND:
      seen.commands.push_back(LOWORD(wParam));
      // 7 tells an OK apart from Cancel, which gives 0, and from a dialog that nobody ended, which
      // gives -1.
      if (LOWORD(wParam) == IDOK) EndDialog(dialog, 7);
      if (LOWORD(wParam) == IDCANCEL && seen.endOnCancel) EndDialog(dialog, 0);
      return TRUE;
    case WM_DESTROY:
      ++seen.destroys;
      return TRUE;
    default:
      return FALSE;  // WM_CLOSE goes to the dialog manager
  }
}

class DialogRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    seen = Seen();
    module();
  }
  // Some tests set a hook directly and leave it installed, with references to their own locals;
  // this removes it.
  void TearDown() override { SetModalDialogHook(nullptr); }

  // Runs one modal dialog with the given hook and returns its result. The hook runs after
  // WM_INITDIALOG, with the dialog shown, and posted messages are handled once it returns. If
  // nothing then ends the dialog, the result is -1, so a hook that merely inspects controls needs
  // no closing step.
  INT_PTR runModal(int id, std::function<void(HWND)> hook, HWND owner = nullptr) {
    SetModalDialogHook(std::move(hook));
    // 1234 arrives as the lParam of WM_INITDIALOG, where recordingProc stores it.
    INT_PTR result = DialogBoxParamA(module(), MAKEINTRESOURCEA(id), owner, recordingProc, 1234);
    SetModalDialogHook(nullptr);
    return result;
  }
};

TEST_F(DialogRuntime, ModalDialogRunsHookAndReturnsTheEndDialogResult) {
  HWND mainWindow = CreateMainWindow("host");
  HWND shown = nullptr;
  INT_PTR result = runModal(
      kDialog,
      [&](HWND dialog) {
        // Kept outside the hook so that the handle can be tested after the dialog is gone.
        shown = dialog;
        EXPECT_EQ(seen.initParam, 1234);
        EXPECT_EQ(GetParent(dialog), mainWindow);
        EXPECT_TRUE(IsWindowVisible(dialog));
        EXPECT_FALSE(IsWindowEnabled(mainWindow)) << "the owner takes no input during its modal dialog";
        EXPECT_EQ(GetWindowTextString(dialog), "Runtime");
        EXPECT_EQ(GetWindowTextString(GetDlgItem(dialog, 2)), "Cancel");
        EXPECT_EQ(GetDlgCtrlID(GetDlgItem(dialog, kEdit)), kEdit);
        EXPECT_EQ(GetParent(GetDlgItem(dialog, kEdit)), dialog);
        // The click runs the procedure before it returns, so EndDialog has already been called
        // when the next line tries the check box.
        EXPECT_TRUE(ClickControl(dialog, 1));
        EXPECT_FALSE(ClickControl(dialog, kCheck)) << "an ended dialog takes no more clicks";
      },
      mainWindow);
  EXPECT_EQ(result, 7);
  // Just the OK: the refused click on the check box left no command behind.
  EXPECT_EQ(seen.commands, std::vector<int>({1}));
  EXPECT_EQ(seen.destroys, 1);
  EXPECT_FALSE(IsWindow(shown));
  EXPECT_TRUE(IsWindowEnabled(mainWindow));
  DestroyWindow(mainWindow);
}

TEST_F(DialogRuntime, PostedMessagesAreDispatchedAfterTheHookAndAnUnansweredDialogEndsWithMinusOne) {
  EXPECT_EQ(runModal(kDialog,
                     [](HWND dialog) {
                       // Posted, not sent, so both messages wait until the hook has returned. The
                       // command is recorded first; then the Return key presses the default
                       // button, which adds id 1 and ends the dialog with 7.
                       PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(kCheck, BN_CLICKED), 0);
                       PostMessageA(dialog, WM_KEYDOWN, VK_RETURN, 0);
                     }),
            7);
  EXPECT_EQ(seen.commands, std::vector<int>({kCheck, 1}));

  seen = Seen();
  // With no hook and nothing queued, no input could ever end this dialog; the loop gives up with
  // -1 and still destroys the window once.
  EXPECT_EQ(runModal(kDialog, nullptr), -1);
  EXPECT_EQ(seen.destroys, 1);
}

// Ends the dialog from inside WM_INITDIALOG, before the modal loop or the hook gets a turn.
INT_PTR endsAtOnceProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) EndDialog(dialog, 5);
  return message == WM_INITDIALOG;
}

TEST_F(DialogRuntime, DialogEndedWhileInitialisingSkipsTheHook) {
  bool hookRan = false;
  SetModalDialogHook([&hookRan](HWND) { hookRan = true; });
  // The result given during initialisation is kept: 5 comes back although the loop had nothing to
  // do.
  EXPECT_EQ(DialogBoxParamA(module(), MAKEINTRESOURCEA(kDialog), nullptr, endsAtOnceProc, 0), 5);
  EXPECT_FALSE(hookRan);
  EXPECT_EQ(CreateDialogParamA(module(), MAKEINTRESOURCEA(kDialog), nullptr, endsAtOnceProc, 0), nullptr)
      << "a modeless dialog ended at once is gone";
}

TEST_F(DialogRuntime, UnknownTemplateModuleOrControlClassFailsTheDialog) {
  // A failed modal dialog returns -1 and a failed modeless one returns null. The causes tried are
  // an unknown template id, a null module and an unregistered control class; a single such control
  // fails the whole dialog instead of being left out.
  EXPECT_EQ(DialogBoxParamA(module(), MAKEINTRESOURCEA(999), nullptr, recordingProc, 0), -1);
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kDialog), nullptr, recordingProc, 0), -1);
  EXPECT_EQ(DialogBoxParamA(module(), MAKEINTRESOURCEA(kDialogWithUnknownClass), nullptr, recordingProc, 0),
            -1);
  EXPECT_EQ(CreateDialogParamA(module(), MAKEINTRESOURCEA(999), nullptr, recordingProc, 0), nullptr);
  EXPECT_EQ(
      CreateDialogParamA(module(), MAKEINTRESOURCEA(kDialogWithUnknownClass), nullptr, recordingProc, 0),
      nullptr);
  EXPECT_EQ(seen.initParam, 0) << "no procedure ran";
}

// The close box and the keys, on a procedure that ends on Cancel and on one that ignores it
// (as the about box does).
struct KeyCase {
  const char* what;
  int dialog;
  bool endOnCancel;
  std::function<void(HWND)> act;
  // 0 when Cancel ended the dialog, 7 when OK did, and -1 when the procedure did not end it.
  INT_PTR result;
  std::vector<int> commands;
};

TEST_F(DialogRuntime, CloseBoxAndKeysBecomeCommands) {
  // The close box and Escape both arrive as command 2, and the close box does so even where the
  // template has no Cancel button. Enter arrives as command 1 through the default button, but a
  // greyed one yields no command. When Cancel is ignored, the command is still recorded and the
  // result changes from 0 to -1.
  const KeyCase cases[] = {
      {"close box", kDialog, true, PressCloseBox, 0, {2}},
      {"close box, Cancel ignored", kDialog, false, PressCloseBox, -1, {2}},
      {"Escape", kDialog, true, [](HWND d) { PressKey(d, VK_ESCAPE); }, 0, {2}},
      {"Escape, Cancel ignored", kDialog, false, [](HWND d) { PressKey(d, VK_ESCAPE); }, -1, {2}},
      {"Enter", kDialog, true, [](HWND d) { PressKey(d, VK_RETURN); }, 7, {1}},
      {"Enter on a greyed default button",
       kDialogWithoutCancel,
       true,
       [](HWND d) { PressKey(d, VK_RETURN); },
       -1,
       {}},
      {"close box without Cancel button", kDialogWithoutCancel, true, PressCloseBox, 0, {2}},
  };
  for (const auto& c : cases) {
    seen = Seen();
    // Must follow the reset, because a new Seen sets endOnCancel back to true.
    seen.endOnCancel = c.endOnCancel;
    EXPECT_EQ(runModal(c.dialog, c.act), c.result) << c.what;
    EXPECT_EQ(seen.commands, c.commands) << c.what;
  }
}

TEST_F(DialogRuntime, ClicksReachOnlyEnabledVisibleControls) {
  runModal(kDialog, [](HWND dialog) {
    // An automatic check box changes its own state: the first click checks it, the second clears
    // it, and the procedure merely receives the commands.
    EXPECT_TRUE(ClickControl(dialog, kCheck));
    EXPECT_EQ(IsDlgButtonChecked(dialog, kCheck), BST_CHECKED);
    EXPECT_TRUE(ClickControl(dialog, kCheck));
    EXPECT_EQ(IsDlgButtonChecked(dialog, kCheck), BST_UNCHECKED);

    EXPECT_FALSE(ClickControl(dialog, kDisabledCheck)) << "created greyed";
    EXPECT_EQ(IsDlgButtonChecked(dialog, kDisabledCheck), BST_UNCHECKED);
    // The same click now works, so the greyed state was the only thing in its way.
    EnableWindow(GetDlgItem(dialog, kDisabledCheck), TRUE);
    EXPECT_TRUE(ClickControl(dialog, kDisabledCheck));
    EXPECT_EQ(IsDlgButtonChecked(dialog, kDisabledCheck), BST_CHECKED);

    EnableWindow(GetDlgItem(dialog, kCheck), FALSE);
    EXPECT_FALSE(ClickControl(dialog, kCheck));
    // Enabled again before it is hidden, so that the next refusal can only be due to the hiding.
    EnableWindow(GetDlgItem(dialog, kCheck), TRUE);
    ShowWindow(GetDlgItem(dialog, kCheck), SW_HIDE);
    EXPECT_FALSE(ClickControl(dialog, kCheck));
    EXPECT_FALSE(ClickControl(dialog, 12345)) << "no such control";
    EXPECT_FALSE(TypeText(dialog, kCheck, "1")) << "not an edit field";

    // Values set by the program do not need the control to be enabled.
    CheckDlgButton(dialog, kCheck, BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, kCheck), BST_CHECKED);
  });
  // The three accepted clicks. Neither the refused ones nor CheckDlgButton sent a command.
  EXPECT_EQ(seen.commands, std::vector<int>({kCheck, kCheck, kDisabledCheck}));
}

TEST_F(DialogRuntime, AutomaticRadioButtonsCheckOneOfTheirGroup) {
  runModal(kDialog, [](HWND dialog) {
    // One digit per button in the order A1, A2, A3, B1, B2, so "01001" means that A2 and B2 are
    // checked.
    auto checked = [dialog] {
      std::string s;
      for (int id : {kRadioA1, kRadioA2, kRadioA3, kRadioB1, kRadioB2})
        s += IsDlgButtonChecked(dialog, id) == BST_CHECKED ? '1' : '0';
      return s;
    };
    // No button is checked by default; a group stays empty until its first click.
    EXPECT_EQ(checked(), "00000");
    ClickControl(dialog, kRadioA2);
    EXPECT_EQ(checked(), "01000");
    ClickControl(dialog, kRadioB2);
    EXPECT_EQ(checked(), "01001") << "WS_GROUP starts a second group";
    // Moves the mark within the first group: A2 is cleared, A3 is set, and B2 keeps its mark, so
    // "01001" becomes "00101".
    ClickControl(dialog, kRadioA3);
    EXPECT_EQ(checked(), "00101");
    ClickControl(dialog, kRadioB1);
    EXPECT_EQ(checked(), "00110");
    ClickControl(dialog, kRadioB1);
    EXPECT_EQ(checked(), "00110") << "clicking the checked one keeps it";
  });
}

TEST_F(DialogRuntime, DialogTextsAndDataSlots) {
  runModal(kDialog, [](HWND dialog) {
    // SetWindowLongPtrA returns the previous value, which is 0 in a new dialog. The two slots are
    // separate: writing 22 to the second leaves 11 in the first.
    EXPECT_EQ(SetWindowLongPtrA(dialog, GWLP_USERDATA, 11), 0);
    EXPECT_EQ(SetWindowLongPtrA(dialog, DWLP_USER, 22), 0);
    EXPECT_EQ(GetWindowLongPtrA(dialog, GWLP_USERDATA), 11);
    EXPECT_EQ(GetWindowLongPtrA(dialog, DWLP_USER), 22);
    EXPECT_EQ(SetWindowLongPtrA(dialog, GWLP_USERDATA, 33), 11);

    SetDlgItemTextA(dialog, kEdit, "abcdef");
    struct CopyCase {
      int maxCount;
      const char* text;
      UINT count;
    };
    // maxCount includes the terminating null: 7 just holds all six characters, 6 cuts the text to
    // "abcde" and returns 5, and 1 leaves room for the null alone and returns 0.
    const CopyCase copies[] = {{100, "abcdef", 6}, {7, "abcdef", 6}, {6, "abcde", 5}, {1, "", 0}};
    for (const auto& c : copies) {
      // Filled beforehand, so the empty result for maxCount 1 proves that the call wrote the
      // terminator.
      char buffer[100] = "untouched";
      EXPECT_EQ(GetDlgItemTextA(dialog, kEdit, buffer, c.maxCount), c.count) << c.maxCount;
      EXPECT_STREQ(buffer, c.text) << c.maxCount;
    }
    char buffer[8] = "x";
    // A missing control still clears the buffer, so the caller does not go on with its old
    // content.
    EXPECT_EQ(GetDlgItemTextA(dialog, 12345, buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(GetWindowTextLengthA(GetDlgItem(dialog, kEdit)), 6);
  });
}

// Records like recordingProc but does not call EndDialog, so the test itself decides when the
// dialog goes away.
INT_PTR modelessProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) ++seen.destroys;
  if (message == WM_COMMAND) seen.commands.push_back(LOWORD(wParam));
  return message == WM_INITDIALOG || message == WM_COMMAND;
}

TEST_F(DialogRuntime, ModelessDialogIsDestroyedByEndDialogAndItsPostedMessagesArePeekedByWindow) {
  HWND dialog = CreateDialogParamA(module(), MAKEINTRESOURCEA(kDialog), nullptr, modelessProc, 0);
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(IsWindowVisible(dialog)) << "not visible unless its template says so";
  HWND other = CreateMainWindow("other");
  HWND edit = GetDlgItem(dialog, kEdit);

  // Three messages for three windows. The one for the other window is posted first, so a peek that
  // ignored its window filter would return it at once.
  PostMessageA(other, WM_USER, 1, 0);
  PostMessageA(edit, WM_USER, 2, 0);
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(kCheck, BN_CLICKED), 0);
  MSG msg;
  std::vector<WPARAM> peeked;
  // Filtering by the dialog also matches its child controls, so this takes the edit field's
  // message and the dialog's own.
  while (PeekMessageA(&msg, dialog, 0, 0, PM_REMOVE)) {
    peeked.push_back(msg.wParam);
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  EXPECT_EQ(peeked.size(), 2u) << "the dialog's own and its control's messages only";
  // Dispatching delivered the command to modelessProc; the edit field's WM_USER did not turn into
  // one.
  EXPECT_EQ(seen.commands, std::vector<int>({kCheck}));
  // The message for the other window was passed over, not removed, and an unfiltered peek still
  // finds it.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, other);

  // Without a modal loop to finish, EndDialog destroys the window before it returns, so WM_DESTROY
  // is already counted on the next line.
  EXPECT_TRUE(EndDialog(dialog, 0));
  EXPECT_EQ(seen.destroys, 1);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_FALSE(IsWindow(edit)) << "its controls go with it";
  // A handle to a destroyed window is refused without a crash: posting and EndDialog return false,
  // and sending returns 0.
  EXPECT_FALSE(PostMessageA(dialog, WM_USER, 0, 0));
  EXPECT_EQ(SendMessageA(dialog, WM_GETTEXTLENGTH, 0, 0), 0);
  EXPECT_FALSE(EndDialog(dialog, 0));
  DestroyWindow(other);
}

}  // namespace
