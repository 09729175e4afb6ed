// Dialogs built from a module's templates: creation with their controls in template order,
// the modal loop, the dialog manager's default answers, ending, and the dialog keys.
#include <cstdlib>

#include "platform/automation.h"
#include "platform/resources.h"
#include "platform/window_system.h"

namespace {

// The screen a centred dialog is placed on; nothing is drawn, so any size will do.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 960;

ModalDialogHook& modalDialogHook() {
  static ModalDialogHook* hook = new ModalDialogHook;
  return *hook;
}

// A template named by number, as MAKEINTRESOURCEA makes it, or by "#number".
const DialogTemplate* findTemplate(HINSTANCE instance, LPCSTR name) {
  if (!name) return nullptr;
  auto value = reinterpret_cast<UINT_PTR>(name);
  if (value <= 0xFFFF) return FindDialogTemplate(instance, static_cast<int>(value));
  if (name[0] == '#') {
    char* end = nullptr;
    long id = std::strtol(name + 1, &end, 10);
    if (end != name + 1 && *end == '\0') return FindDialogTemplate(instance, static_cast<int>(id));
  }
  return nullptr;
}

HWND createDialog(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM initParam,
                  bool modal) {
  const DialogTemplate* dialogTemplate = findTemplate(instance, templateName);
  if (!dialogTemplate) return nullptr;
  // A control of an unknown class fails the whole dialog, before anything is created.
  for (const auto& control : dialogTemplate->controls)
    if (!platform::IsWindowClassRegistered(control.className)) return nullptr;

  auto window = std::make_unique<platform::Window>();
  window->className = "#32770";
  window->isDialog = true;
  window->isModal = modal;
  window->dialogProc = proc;
  window->text = dialogTemplate->caption ? dialogTemplate->caption : "";
  window->style = dialogTemplate->style;
  window->owner = IsWindow(owner) ? owner : nullptr;
  window->enabled = (dialogTemplate->style & WS_DISABLED) == 0;
  window->visible = !modal && (dialogTemplate->style & WS_VISIBLE) != 0;
  window->x = dialogTemplate->x;
  window->y = dialogTemplate->y;
  window->cx = dialogTemplate->cx;
  window->cy = dialogTemplate->cy;
  if (dialogTemplate->style & DS_CENTER) {
    window->x = (kScreenWidth - window->cx) / 2;
    window->y = (kScreenHeight - window->cy) / 2;
  }
  HWND dialog = platform::AdoptWindow(std::move(window));

  HWND focus = nullptr;
  for (const auto& control : dialogTemplate->controls) {
    HWND created =
        platform::CreateWindowObject(control.className, control.text, control.style, control.exStyle,
                                     control.id, dialog, control.x, control.y, control.cx, control.cy);
    if (!created) {
      DestroyWindow(dialog);
      return nullptr;
    }
    if (!focus && (control.style & WS_TABSTOP) && !(control.style & WS_DISABLED)) focus = created;
  }
  SendMessageA(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), initParam);
  // The procedure may have dismissed its dialog already.
  return IsWindow(dialog) ? dialog : nullptr;
}

bool hasEnded(HWND dialog) {
  platform::Window* w = platform::FindWindowObject(dialog);
  return !w || w->ended;
}

bool isButtonOfType(HWND window, DWORD type) {
  platform::Window* w = platform::FindWindowObject(window);
  return w && platform::SameName(w->className.c_str(), "BUTTON") && (w->style & 0x0F) == type;
}

}  // namespace

namespace platform {

LRESULT DefaultDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE: {
      // The close box means Cancel, unless the dialog's Cancel button is greyed.
      HWND cancel = GetDlgItem(dialog, static_cast<int>(IDCANCEL));
      if (cancel && !IsWindowEnabled(cancel)) return 0;
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
      return DefaultWindowProc(dialog, message, wParam, lParam);
    default:
      return 0;
  }
}

bool HandleDialogKey(HWND dialog, int virtualKey) {
  Window* d = FindWindowObject(dialog);
  if (!d || !d->isDialog || d->ended) return false;
  if (virtualKey == VK_RETURN) {
    // The default push button, or the control with id IDOK when no button is the default.
    HWND button = nullptr;
    for (HWND child : d->children)
      if (isButtonOfType(child, BS_DEFPUSHBUTTON)) {
        button = child;
        break;
      }
    int id = button ? GetDlgCtrlID(button) : static_cast<int>(IDOK);
    if (!button) button = GetDlgItem(dialog, id);
    if (button && !CanReceiveInput(button)) return false;
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    return true;
  }
  if (virtualKey == VK_ESCAPE) {
    HWND cancel = GetDlgItem(dialog, static_cast<int>(IDCANCEL));
    if (cancel && !IsWindowEnabled(cancel)) return false;
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
    return true;
  }
  return false;
}

}  // namespace platform

void SetModalDialogHook(ModalDialogHook hook) { modalDialogHook() = std::move(hook); }

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC proc,
                        LPARAM initParam) {
  HWND dialog = createDialog(instance, templateName, parent, proc, initParam, true);
  if (!dialog) return -1;
  // The owner takes no input while its modal dialog is up.
  HWND owner = GetParent(dialog);
  bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);

  if (!hasEnded(dialog)) {
    ShowWindow(dialog, SW_SHOW);
    // A copy: the hook may set another hook for the dialogs it opens itself.
    ModalDialogHook hook = modalDialogHook();
    if (hook) hook(dialog);
  }
  MSG msg;
  while (!hasEnded(dialog) && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_KEYDOWN && platform::IsSelfOrDescendant(msg.hwnd, dialog)) {
      platform::HandleDialogKey(dialog, static_cast<int>(msg.wParam));
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  // Nobody is left to answer a dialog that is still open: it ends as a failed dialog call does.
  platform::Window* w = platform::FindWindowObject(dialog);
  INT_PTR result = w && w->ended ? w->result : -1;

  if (ownerWasEnabled) EnableWindow(owner, TRUE);
  DestroyWindow(dialog);
  return result;
}

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC proc,
                        LPARAM initParam) {
  return createDialog(instance, templateName, parent, proc, initParam, false);
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  platform::Window* w = platform::FindWindowObject(dialog);
  if (!w || !w->isDialog) return FALSE;
  if (!w->isModal) return DestroyWindow(dialog);
  // A modal dialog lives on until its loop returns; it takes no more input.
  if (!w->ended) {
    w->ended = true;
    w->result = result;
  }
  w->visible = false;
  return TRUE;
}
