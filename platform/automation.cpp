// The stand-in for the user: clicks, typed values, keys and the close box, each reaching a
// dialog exactly as the window system delivers a person's input, and nothing else.
#include "platform/automation.h"

#include "platform/window_system.h"

namespace {

constexpr DWORD kButtonTypeMask = 0x0F;
constexpr DWORD kAuto3State = 0x0006;

bool isButton(const platform::Window& w) { return platform::SameName(w.className.c_str(), "BUTTON"); }

bool isAutoRadio(HWND window) {
  platform::Window* w = platform::FindWindowObject(window);
  return w && isButton(*w) && (w->style & kButtonTypeMask) == BS_AUTORADIOBUTTON;
}

// An automatic radio button's group: the automatic radio buttons next to it in template order,
// up to one that starts a new group (WS_GROUP).
void checkInGroup(HWND dialog, HWND chosen) {
  platform::Window* d = platform::FindWindowObject(dialog);
  if (!d) return;
  const std::vector<HWND>& children = d->children;
  std::size_t at = 0;
  while (at < children.size() && children[at] != chosen) ++at;
  if (at == children.size()) return;
  std::size_t first = at;
  while (first > 0 && !(platform::FindWindowObject(children[first])->style & WS_GROUP) &&
         isAutoRadio(children[first - 1]))
    --first;
  std::size_t last = at;
  while (last + 1 < children.size() && isAutoRadio(children[last + 1]) &&
         !(platform::FindWindowObject(children[last + 1])->style & WS_GROUP))
    ++last;
  for (std::size_t i = first; i <= last; ++i)
    platform::FindWindowObject(children[i])->check = children[i] == chosen ? BST_CHECKED : BST_UNCHECKED;
}

}  // namespace

bool ClickControl(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  if (!control || !platform::CanReceiveInput(control)) return false;
  platform::Window* c = platform::FindWindowObject(control);
  if (!isButton(*c)) return true;  // edit fields, texts and trees take a click without a command
  DWORD type = c->style & kButtonTypeMask;
  if (type == BS_GROUPBOX) return true;
  if (type == BS_AUTOCHECKBOX) c->check = c->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
  if (type == kAuto3State) c->check = (c->check + 1) % 3;
  if (type == BS_AUTORADIOBUTTON) checkInGroup(dialog, control);
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
  return true;
}

bool TypeText(HWND dialog, int id, const std::string& text) {
  HWND edit = GetDlgItem(dialog, id);
  if (!edit || !platform::IsEditControl(edit) || !platform::CanReceiveInput(edit)) return false;
  if (platform::FindWindowObject(edit)->style & ES_READONLY) return false;
  SetWindowTextA(edit, text.c_str());
  // Confirming the field hands the text to the spinner linked to it, which takes it as a value.
  platform::Window* e = platform::FindWindowObject(edit);
  if (e && e->buddy)
    SendMessageA(e->buddy, platform::kMessageEditConfirmed, 0, reinterpret_cast<LPARAM>(edit));
  return true;
}

void PressKey(HWND dialog, int virtualKey) { platform::HandleDialogKey(dialog, virtualKey); }

void PressCloseBox(HWND dialog) {
  platform::Window* d = platform::FindWindowObject(dialog);
  if (!d || (d->isDialog && d->ended)) return;
  SendMessageA(dialog, WM_CLOSE, 0, 0);
}

bool GetSpinnerState(HWND spinner, SpinnerState* state) {
  platform::Window* w = platform::FindWindowObject(spinner);
  if (!w || w->isDialog || !state) return false;
  return SendMessageA(spinner, platform::kMessageGetSpinnerState, 0, reinterpret_cast<LPARAM>(state)) != 0;
}
