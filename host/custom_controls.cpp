// The host's custom controls: the custom edit field and the spinner that holds a number, keeps
// it within limits, shows it in the edit field it is linked to, and tells its dialog when the
// number changes. Both are window classes of the window system.
#include "host/custom_controls.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/automation.h"
#include "platform/window_system.h"

namespace {

class SpinnerInterface;

// A spinner's state, kept with its window. Values are doubles so that every int is exact.
struct SpinnerData : platform::ControlData {
  explicit SpinnerData(HWND self);
  ~SpinnerData() override;

  HWND self;
  HWND edit = nullptr;
  EditSpinnerType type = EDITTYPE_INT;
  double minimum = std::numeric_limits<int>::min();
  double maximum = std::numeric_limits<int>::max();
  double value = 0;
  float scale = 0.1f;
  // The interface handed to the dialog with CC_SPINNER_CHANGE; it belongs to the window.
  std::unique_ptr<SpinnerInterface> notifier;

  bool isInteger() const { return type == EDITTYPE_INT || type == EDITTYPE_POS_INT; }
  double clamp(double v) const { return std::min(std::max(v, minimum), maximum); }
  void show();
  void notify();
  void set(double v, bool sendNotification);
};

SpinnerData* spinnerOf(HWND spinner) {
  platform::Window* w = platform::FindWindowObject(spinner);
  return w ? dynamic_cast<SpinnerData*>(w->data.get()) : nullptr;
}

// A view of a spinner window through its handle: once the window is gone, calls do nothing and
// getters give 0.
class SpinnerInterface final : public ISpinnerControl {
 public:
  SpinnerInterface(HWND spinner, bool ownedByWindow) : ownedByWindow(ownedByWindow), spinner(spinner) {}

  void LinkToEdit(HWND edit, EditSpinnerType type) override {
    SpinnerData* s = spinnerOf(spinner);
    if (!s) return;
    if (s->edit && s->edit != edit) platform::SetEditBuddy(s->edit, nullptr);
    s->edit = IsWindow(edit) ? edit : nullptr;
    s->type = type;
    if (s->isInteger()) s->value = std::round(s->value);
    platform::SetEditBuddy(s->edit, spinner);
    s->show();
  }
  void SetLimits(int min, int max, int limitCurValue) override { setLimits(min, max, limitCurValue); }
  void SetLimits(float min, float max, int limitCurValue) override { setLimits(min, max, limitCurValue); }
  void SetScale(float s) override {
    if (SpinnerData* data = spinnerOf(spinner)) data->scale = s;
  }
  void SetValue(int v, int notify) override { setValue(v, notify); }
  void SetValue(float v, int notify) override { setValue(v, notify); }
  int GetIVal() override {
    SpinnerData* s = spinnerOf(spinner);
    return s ? static_cast<int>(std::lround(s->value)) : 0;
  }
  float GetFVal() override {
    SpinnerData* s = spinnerOf(spinner);
    return s ? static_cast<float>(s->value) : 0.0f;
  }

  const bool ownedByWindow;

 private:
  void setLimits(double min, double max, int limitCurValue) {
    SpinnerData* s = spinnerOf(spinner);
    if (!s) return;
    s->minimum = min;
    s->maximum = max;
    if (limitCurValue && s->clamp(s->value) != s->value) {
      s->value = s->clamp(s->value);
      s->show();
    }
  }
  void setValue(double v, int notify) {
    if (SpinnerData* s = spinnerOf(spinner)) s->set(v, notify != FALSE);
  }

  HWND spinner;
};

SpinnerData::SpinnerData(HWND self) : self(self), notifier(std::make_unique<SpinnerInterface>(self, true)) {}
SpinnerData::~SpinnerData() = default;

void SpinnerData::show() {
  if (!edit) return;
  char text[64];
  if (isInteger())
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(std::llround(value)));
  else
    std::snprintf(text, sizeof text, "%.3f", value);
  SetWindowTextA(edit, text);
}

void SpinnerData::notify() {
  SendMessageA(GetParent(self), CC_SPINNER_CHANGE, MAKEWPARAM(GetDlgCtrlID(self), 0),
               reinterpret_cast<LPARAM>(static_cast<ISpinnerControl*>(notifier.get())));
}

void SpinnerData::set(double v, bool sendNotification) {
  if (!std::isfinite(v)) return;
  value = clamp(isInteger() ? std::round(v) : v);
  HWND spinner = self;
  show();
  // Showing runs the edit field's hooks, which may have taken the dialog down.
  if (SpinnerData* still = spinnerOf(spinner); still && sendNotification) still->notify();
}

// The value typed into a linked edit field: a number with optional surrounding blanks.
bool parseNumber(const std::string& text, double* value) {
  const char* start = text.c_str();
  char* end = nullptr;
  double parsed = std::strtod(start, &end);
  if (end == start) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0' || !std::isfinite(parsed)) return false;
  *value = parsed;
  return true;
}

LRESULT spinnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  platform::Window* w = platform::FindWindowObject(window);
  if (!w) return 0;
  if (message == platform::kMessageCreate) {
    w->data = std::make_unique<SpinnerData>(window);
    return 0;
  }
  SpinnerData* s = dynamic_cast<SpinnerData*>(w->data.get());
  if (!s) return platform::DefaultWindowProc(window, message, wParam, lParam);
  switch (message) {
    case platform::kMessageEditConfirmed: {
      if (reinterpret_cast<HWND>(lParam) != s->edit) return 0;
      // A greyed spinner takes no typed value; the field shows the value it keeps.
      double typed = 0;
      if (!IsWindowEnabled(window) || !parseNumber(GetWindowTextString(s->edit), &typed)) {
        s->show();
        return 0;
      }
      s->set(typed, true);
      return 0;
    }
    case platform::kMessageGetSpinnerState: {
      auto* state = reinterpret_cast<SpinnerState*>(lParam);
      auto toInt = [](double v) {
        return static_cast<int>(std::llround(std::min<double>(
            std::max<double>(v, std::numeric_limits<int>::min()), std::numeric_limits<int>::max())));
      };
      state->minimum = toInt(s->minimum);
      state->maximum = toInt(s->maximum);
      state->value = toInt(s->value);
      state->scale = s->scale;
      return TRUE;
    }
    case WM_DESTROY:
      if (s->edit) platform::SetEditBuddy(s->edit, nullptr);
      return 0;
    default:
      return platform::DefaultWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace

ISpinnerControl* GetISpinner(HWND spinner) {
  if (!spinnerOf(spinner)) return nullptr;
  return new SpinnerInterface(spinner, false);
}

void ReleaseISpinner(ISpinnerControl* spinner) {
  // The interface a notification carries belongs to its window and is not given back.
  auto* handed = dynamic_cast<SpinnerInterface*>(spinner);
  if (handed && !handed->ownedByWindow) delete handed;
}

void CenterWindow(HWND child, HWND parent) {
  platform::Window* c = platform::FindWindowObject(child);
  if (!c) return;
  // Over the parent, or over the screen when there is none.
  int x = 0, y = 0, cx = 1280, cy = 960;
  if (platform::Window* p = platform::FindWindowObject(parent)) {
    x = p->x;
    y = p->y;
    cx = p->cx;
    cy = p->cy;
  }
  SetWindowPos(child, x + (cx - c->cx) / 2, y + (cy - c->cy) / 2);
}

void InitCustomControls(HINSTANCE instance) {
  platform::RegisterWindowClass("CustEdit", platform::EditControlProc);
  platform::RegisterWindowClass("SpinnerControl", spinnerProc);
}
