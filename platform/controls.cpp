// The standard controls of dialogs: buttons (push buttons, automatic checkboxes and radio
// buttons, group boxes), edit fields and static texts, and the dialog helpers that address them
// by id.
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/automation.h"
#include "platform/window_system.h"

namespace platform {
namespace {

EditAppendHook& editAppendHook() {
  static EditAppendHook* hook = new EditAppendHook;
  return *hook;
}

LRESULT buttonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = FindWindowObject(button);
  if (!w) return 0;
  switch (message) {
    case BM_GETCHECK:
      return w->check;
    case BM_SETCHECK:
      w->check = static_cast<UINT>(wParam);
      return 0;
    default:
      return DefaultWindowProc(button, message, wParam, lParam);
  }
}

// A selection end the way the edit control reads it: negative or past the text means its end.
std::size_t selectionPosition(WPARAM value, std::size_t length) {
  auto position = static_cast<std::intptr_t>(value);
  if (position < 0 || static_cast<std::size_t>(position) > length) return length;
  return static_cast<std::size_t>(position);
}

}  // namespace

void NotifyEditAppend(HWND edit, const char* added) {
  // A copy, so that a hook that replaces itself while running stays alive until it returns.
  EditAppendHook hook = editAppendHook();
  if (hook) hook(edit, added);
}

LRESULT EditControlProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = FindWindowObject(edit);
  if (!w) return 0;
  switch (message) {
    case WM_SETTEXT: {
      const char* text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      std::size_t length = std::strlen(text);
      std::size_t oldLength = w->text.size();
      bool grows = length > oldLength && w->text.compare(0, oldLength, text, oldLength) == 0;
      w->text.assign(text, length);
      w->selStart = w->selEnd = 0;
      if (grows) NotifyEditAppend(edit, text + oldLength);
      return TRUE;
    }
    case EM_SETSEL: {
      std::size_t length = w->text.size();
      if (static_cast<std::intptr_t>(wParam) == -1) {
        // Start -1 drops the selection and leaves the caret where it was.
        w->selStart = w->selEnd = std::min(w->selEnd, length);
        return 0;
      }
      std::size_t start = selectionPosition(wParam, length);
      std::size_t end = selectionPosition(static_cast<WPARAM>(lParam), length);
      if (start > end) std::swap(start, end);
      w->selStart = start;
      w->selEnd = end;
      return 0;
    }
    case EM_REPLACESEL: {
      // Read-only fields refuse the user's typing only; programs still write into them.
      const char* text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      std::size_t length = std::strlen(text);
      std::size_t size = w->text.size();
      std::size_t start = std::min(w->selStart, size);
      std::size_t end = std::min(std::max(w->selEnd, start), size);
      bool appends = start == size;
      // Replacing an empty range at the end is an append: amortised in the length added.
      w->text.replace(start, end - start, text, length);
      w->selStart = w->selEnd = start + length;
      if (appends && length > 0) NotifyEditAppend(edit, text);
      return 0;
    }
    default:
      return DefaultWindowProc(edit, message, wParam, lParam);
  }
}

bool IsEditControl(HWND window) {
  Window* w = FindWindowObject(window);
  return w && w->classProc == EditControlProc;
}

void SetEditBuddy(HWND edit, HWND spinner) {
  if (Window* w = FindWindowObject(edit)) w->buddy = spinner;
}

void RegisterStandardControls() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  RegisterWindowClass("BUTTON", buttonProc);
  RegisterWindowClass("EDIT", EditControlProc);
  RegisterWindowClass("STATIC", DefaultWindowProc);
}

}  // namespace platform

void SetEditAppendHook(EditAppendHook hook) { platform::editAppendHook() = std::move(hook); }

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND button = GetDlgItem(dialog, id);
  if (!button) return FALSE;
  SendMessageA(button, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  return button ? static_cast<UINT>(SendMessageA(button, BM_GETCHECK, 0, 0)) : BST_UNCHECKED;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  HWND control = GetDlgItem(dialog, id);
  return control ? SetWindowTextA(control, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int maxCount) {
  if (buffer && maxCount > 0) buffer[0] = '\0';
  HWND control = GetDlgItem(dialog, id);
  return control ? static_cast<UINT>(GetWindowTextA(control, buffer, maxCount)) : 0;
}
