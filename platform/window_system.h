// The window objects behind the handles, for the window system's own files and for the host's
// custom controls that plug into it as window classes. Callers outside the host layer use
// platform/windows.h and platform/automation.h only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/windows.h"

namespace platform {

// State a window class keeps per window (a tree's items, a spinner's value).
struct ControlData {
  virtual ~ControlData() = default;
};

// A window class's procedure: the built-in behaviour of its controls.
using ClassProc = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// Private messages of the window system. They sit above the range that dialogs and controls
// use among themselves so that a dialog procedure never mistakes one for its own.
constexpr UINT kMessageCreate = 0x0001;                     // sent to a class procedure right after creation
constexpr UINT kMessageEditConfirmed = WM_USER + 0x7F00;    // to a spinner: its edit took typed text
constexpr UINT kMessageGetSpinnerState = WM_USER + 0x7F01;  // to a spinner: lParam is SpinnerState*

struct Window {
  HWND handle = nullptr;
  std::string className;
  ClassProc classProc = nullptr;
  // Dialogs: their procedure, and how a modal one ended.
  bool isDialog = false;
  bool isModal = false;
  bool ended = false;
  bool destroying = false;
  INT_PTR result = 0;
  DLGPROC dialogProc = nullptr;

  int id = 0;
  std::string text;
  DWORD style = 0;
  DWORD exStyle = 0;
  bool enabled = true;
  bool visible = false;
  LONG_PTR userData = 0;
  LONG_PTR dialogUser = 0;
  HWND parent = nullptr;  // controls: the dialog or window they sit in
  HWND owner = nullptr;   // top-level windows: the window they belong to, if any
  std::vector<HWND> children;
  int x = 0, y = 0, cx = 0, cy = 0;

  UINT check = BST_UNCHECKED;            // buttons
  std::size_t selStart = 0, selEnd = 0;  // edit fields
  HWND buddy = nullptr;                  // edit fields: the spinner linked to them
  std::unique_ptr<ControlData> data;
};

// The live window of a handle, or null for a handle that never was or was destroyed. The pointer
// is valid only until the next call that may destroy windows (any message send).
Window* FindWindowObject(HWND window);

// Window classes, looked up without regard to case as the window system does.
void RegisterWindowClass(const char* name, ClassProc proc);
bool IsWindowClassRegistered(const char* name);

// Takes a new window into the system and gives it its handle.
HWND AdoptWindow(std::unique_ptr<Window> window);

// Creates a window of a registered class (nullptr when the class is unknown) and lets the class
// procedure set up its state.
HWND CreateWindowObject(const char* className, const char* text, DWORD style, DWORD exStyle, int id,
                        HWND parent, int x, int y, int cx, int cy);

// What every window does with a message its own procedure leaves alone (text, closing).
LRESULT DefaultWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The dialog manager's handling of a message the dialog procedure returned FALSE for.
LRESULT DefaultDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Text helpers shared by the controls: replace a window's text, and copy it out the way the
// window system does (at most maxCount - 1 characters and a terminator; the count copied).
void SetWindowTextObject(Window& window, const char* text);
int CopyText(const std::string& text, char* buffer, std::size_t maxCount);

// The built-in controls: "BUTTON", "EDIT", "STATIC" (registered on first use).
void RegisterStandardControls();
// The edit field's behaviour, shared with the host's custom edit field.
LRESULT EditControlProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam);
bool IsEditControl(HWND window);
// Whether a person could reach the window now: it exists, it and the windows it sits in are
// enabled and visible, and its dialog has not ended.
bool CanReceiveInput(HWND window);

// The spinner linked to an edit field, set by the spinner when it links.
void SetEditBuddy(HWND edit, HWND spinner);

// The edit append hook, for the edit control.
void NotifyEditAppend(HWND edit, const char* added);

// Whether a window is window or one of its controls (at any depth).
bool IsSelfOrDescendant(HWND candidate, HWND window);

// Removes posted messages addressed to a window that is going away.
void DiscardMessagesFor(HWND window);

// Keyboard handling of a dialog: Enter and Escape.
bool HandleDialogKey(HWND dialog, int virtualKey);

// Case-insensitive name comparison, as class names are compared.
bool SameName(const char* a, const char* b);

}  // namespace platform
