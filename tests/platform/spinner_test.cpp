// The host's spinner on a dialog: linked to an edit field, kept within its limits, showing its
// value, and telling the dialog of changes; typed values go through the same rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/custom_controls.h"
#include "platform/automation.h"
#include "platform/resources.h"

namespace {

constexpr int kDialog = 300;
// Each spinner is paired with an edit field, but the template does not tie them together:
// LinkToEdit does that at run time.
constexpr int kEdit = 1006, kSpin = 1007, kFloatEdit = 1008, kFloatSpin = 1010;

const ModuleResources& resources() {
  static const ModuleResources r = {{},
                                    {{kDialog,
                                      "Spinners",
                                      0,
                                      0,
                                      120,
                                      60,
                                      "MS Shell Dlg",
                                      8,
                                      WS_POPUP | WS_CAPTION,
                                      {{kEdit, "CustEdit", "", 0, 10, 10, 30, 10},
                                       {kSpin, "SpinnerControl", "", 0, 41, 10, 6, 10},
                                       {kFloatEdit, "CustEdit", "", 0, 10, 30, 30, 10},
                                       {kFloatSpin, "SpinnerControl", "", 0, 41, 30, 6, 10}}}},
                                    {}};
  return r;
}

// One CC_SPINNER_CHANGE as the dialog received it. The pointer is taken from the message and not
// acquired by GetISpinner, so the tests owe no release for it.
struct Change {
  int id;
  ISpinnerControl* spinner;
};
// Global because the dialog procedure is a plain function and cannot reach the fixture. SetUp
// empties it before creating the dialog, so each test counts its own notifications.
std::vector<Change> changes;

INT_PTR spinnerDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == CC_SPINNER_CHANGE) {
    // The control's id is in the low word of wParam and the spinner's interface in lParam; the
    // high word has to be 0 for the changes these tests make.
    changes.push_back({LOWORD(wParam), reinterpret_cast<ISpinnerControl*>(lParam)});
    EXPECT_EQ(HIWORD(wParam), 0);
    return TRUE;
  }
  return FALSE;
}

class Spinner : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda makes registration and InitCustomControls run once, ahead of the first dialog,
    // whose template names the classes "CustEdit" and "SpinnerControl".
    static HINSTANCE module = [] {
      HINSTANCE m = RegisterStaticModule(&resources(), "spinner-test");
      InitCustomControls(m);
      return m;
    }();
    changes.clear();
    dialog = CreateDialogParamA(module, MAKEINTRESOURCEA(kDialog), nullptr, spinnerDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOW);
    // Set up as the options dialog does: frames 0 to 100, step 1, starting at 10.
    ISpinnerControl* spin = GetISpinner(GetDlgItem(dialog, kSpin));
    ASSERT_NE(spin, nullptr);
    // The field is linked and the limits are set before the value, so that 10 is held against 0 to
    // 100 and appears in the field. FALSE in SetValue keeps this silent, which leaves changes
    // empty for the tests.
    spin->LinkToEdit(GetDlgItem(dialog, kEdit), EDITTYPE_INT);
    spin->SetLimits(0, 100, TRUE);
    spin->SetScale(1.0f);
    spin->SetValue(10, FALSE);
    ReleaseISpinner(spin);
  }
  void TearDown() override { DestroyWindow(dialog); }

  // The state is cleared first, so a failed read reports a failure and returns zeros instead of
  // leftover memory.
  SpinnerState state(int id) {
    SpinnerState s{};
    EXPECT_TRUE(GetSpinnerState(GetDlgItem(dialog, id), &s));
    return s;
  }
  std::string editText(int id) { return GetWindowTextString(GetDlgItem(dialog, id)); }

  HWND dialog = nullptr;
};

TEST_F(Spinner, SetUpAsTheOptionsDialogDoesShowsItsValueWithoutNotifying) {
  SpinnerState s = state(kSpin);
  EXPECT_EQ(s.minimum, 0);
  EXPECT_EQ(s.maximum, 100);
  EXPECT_EQ(s.value, 10);
  EXPECT_EQ(s.scale, 1.0f);
  EXPECT_EQ(editText(kEdit), "10");
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(GetISpinner(GetDlgItem(dialog, kEdit)), nullptr) << "an edit field is no spinner";
  SpinnerState unused{};
  EXPECT_FALSE(GetSpinnerState(GetDlgItem(dialog, kEdit), &unused));
}

TEST_F(Spinner, LimitsClampTheCurrentValueOnlyWhenAsked) {
  ISpinnerControl* spin = GetISpinner(GetDlgItem(dialog, kSpin));
  // With FALSE the value 10 may stay outside 20 to 30. TRUE then pulls it to the nearer limit, 20,
  // and the next call brings it down to 5; the linked field follows each time.
  spin->SetLimits(20, 30, FALSE);
  EXPECT_EQ(spin->GetIVal(), 10) << "left as it was";
  spin->SetLimits(20, 30, TRUE);
  EXPECT_EQ(spin->GetIVal(), 20);
  EXPECT_EQ(editText(kEdit), "20");
  spin->SetLimits(0, 5, TRUE);
  EXPECT_EQ(spin->GetIVal(), 5);
  EXPECT_EQ(editText(kEdit), "5");
  ReleaseISpinner(spin);
}

TEST_F(Spinner, SetValueClampsShowsAndNotifiesWhenAsked) {
  ISpinnerControl* spin = GetISpinner(GetDlgItem(dialog, kSpin));
  // 250 is cut to the upper limit before the dialog hears of it, so the one notification already
  // finds 100 in the spinner.
  spin->SetValue(250, TRUE);
  EXPECT_EQ(spin->GetIVal(), 100);
  EXPECT_EQ(editText(kEdit), "100");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].id, kSpin);
  ASSERT_NE(changes[0].spinner, nullptr);
  EXPECT_EQ(changes[0].spinner->GetIVal(), 100) << "the notification carries the spinner";
  ReleaseISpinner(changes[0].spinner);  // harmless: that one belongs to the window
  EXPECT_EQ(changes[0].spinner->GetIVal(), 100);

  // FALSE suppresses only the notification: -3 is still clamped to 0, and the count stays at the 1
  // from before.
  spin->SetValue(-3, FALSE);
  EXPECT_EQ(spin->GetIVal(), 0);
  EXPECT_EQ(changes.size(), 1u);
  ReleaseISpinner(spin);
}

TEST_F(Spinner, TypedValuesAreParsedClampedShownAndNotified) {
  struct TypedCase {
    const char* typed;
    int value;
    const char* shown;
    bool notified;
  };
  // The cases run in order on one spinner, so the 13 in the rejected cases is what "12.6" left,
  // rounded to a whole number. Blanks around a number are accepted, but the text must be a number
  // to its end: "7x" is refused, as are "nan" and an empty text, and the field shows the current
  // value again. "1e12" is beyond an int and still ends at 100. Each accepted entry differs from
  // the value before it, so retyping the same value is not covered.
  const TypedCase cases[] = {
      {"50", 50, "50", true},   {"150", 100, "100", true},  {"-5", 0, "0", true},  {" 42 ", 42, "42", true},
      {"12.6", 13, "13", true}, {"abc", 13, "13", false},   {"", 13, "13", false}, {"7x", 13, "13", false},
      {"nan", 13, "13", false}, {"1e12", 100, "100", true},
  };
  for (const auto& c : cases) {
    changes.clear();
    EXPECT_TRUE(TypeText(dialog, kEdit, c.typed)) << c.typed;
    EXPECT_EQ(state(kSpin).value, c.value) << c.typed;
    EXPECT_EQ(editText(kEdit), c.shown) << c.typed;
    EXPECT_EQ(changes.size(), c.notified ? 1u : 0u) << c.typed;
  }
}

TEST_F(Spinner, GreyedSpinnerOrEditTakesNoTypedValue) {
  EnableWindow(GetDlgItem(dialog, kSpin), FALSE);
  // The edit field itself is enabled, so the outcome is judged by the spinner: its value stays 10
  // and the field is put back to "10".
  TypeText(dialog, kEdit, "77");
  EXPECT_EQ(state(kSpin).value, 10);
  EXPECT_EQ(editText(kEdit), "10");
  EXPECT_TRUE(changes.empty());

  EnableWindow(GetDlgItem(dialog, kSpin), TRUE);
  EnableWindow(GetDlgItem(dialog, kEdit), FALSE);
  // Now the spinner is enabled and the field is greyed; the typing itself is refused.
  EXPECT_FALSE(TypeText(dialog, kEdit, "77"));
  EXPECT_EQ(state(kSpin).value, 10);

  // The program still reads and sets a greyed spinner.
  ISpinnerControl* spin = GetISpinner(GetDlgItem(dialog, kSpin));
  spin->SetValue(60, FALSE);
  EXPECT_EQ(spin->GetIVal(), 60);
  ReleaseISpinner(spin);
}

TEST_F(Spinner, FloatSpinnerKeepsFractions) {
  // SetUp configures only kSpin, so this spinner gets its link and limits here.
  ISpinnerControl* spin = GetISpinner(GetDlgItem(dialog, kFloatSpin));
  spin->LinkToEdit(GetDlgItem(dialog, kFloatEdit), EDITTYPE_FLOAT);
  spin->SetLimits(-1.0f, 1.0f, TRUE);
  spin->SetValue(0.25f, FALSE);
  EXPECT_FLOAT_EQ(spin->GetFVal(), 0.25f);
  // A float field shows three decimals, even where fewer would do.
  EXPECT_EQ(editText(kFloatEdit), "0.250");
  // Typed text obeys the limits here too: -3.5 becomes -1.
  TypeText(dialog, kFloatEdit, "-3.5");
  EXPECT_FLOAT_EQ(spin->GetFVal(), -1.0f);
  ReleaseISpinner(spin);
}

TEST_F(Spinner, InterfaceOutlivingItsWindowDoesNothing) {
  ISpinnerControl* spin = GetISpinner(GetDlgItem(dialog, kSpin));
  // The interface is still held when its window goes. From then on SetValue has no effect and
  // sends no message, and GetIVal gives 0 instead of the earlier 10. TearDown will pass the same
  // dead handle to DestroyWindow again.
  DestroyWindow(dialog);
  spin->SetValue(5, TRUE);
  EXPECT_EQ(spin->GetIVal(), 0);
  EXPECT_TRUE(changes.empty());
  ReleaseISpinner(spin);
  // Releasing null is allowed, so callers need not check what GetISpinner gave them.
  ReleaseISpinner(nullptr);
}

}  // namespace
