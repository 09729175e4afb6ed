// What stands in for the user and the screen: a host application or a test drives dialogs by
// clicks, typed values and keys on controls addressed by id, exactly as a person would (a
// disabled control ignores the click), and watches the text that edit fields receive.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/windows.h"

// Called once a modal dialog has handled WM_INITDIALOG, with the dialog window. When the hook
// returns and the dialog has not ended, the posted messages are dispatched; a dialog still open
// after that has nobody to answer it and ends with -1.
using ModalDialogHook = std::function<void(HWND dialog)>;
void SetModalDialogHook(ModalDialogHook hook);

// Called whenever text is added to an edit field (appended by EM_REPLACESEL at the end, or a
// WM_SETTEXT whose old text is a prefix of the new one), with the added part.
using EditAppendHook = std::function<void(HWND edit, const char* added)>;
void SetEditAppendHook(EditAppendHook hook);

// A click on control id of the dialog: an automatic checkbox toggles, an automatic radio button
// becomes the checked one of its group, then the dialog gets WM_COMMAND (id, BN_CLICKED).
// False, and nothing happens, when the control is missing, disabled or hidden.
bool ClickControl(HWND dialog, int id);
// Typing a text into edit field id and confirming it: the field takes the text; a spinner linked
// to it reads the value, clamps it to its limits, shows the result and sends CC_SPINNER_CHANGE.
// False when the control is missing, disabled or hidden.
bool TypeText(HWND dialog, int id, const std::string& text);
// Enter presses the default push button; Escape sends WM_COMMAND IDCANCEL.
void PressKey(HWND dialog, int virtualKey);
// The close box: WM_CLOSE, which a dialog procedure that does not handle it turns into IDCANCEL.
void PressCloseBox(HWND dialog);

// Reading what a window shows.
std::string GetWindowTextString(HWND window);
struct TreeLine {
  int depth;
  std::string text;
};
// The items of a tree view, in display order (each item, then its children), with their depth.
std::vector<TreeLine> GetTreeViewLines(HWND treeView);
// A spinner's limits and value, for tests.
struct SpinnerState {
  int minimum, maximum, value;
  float scale;
};
bool GetSpinnerState(HWND spinner, SpinnerState* state);

// The console: where WriteConsoleA output goes while a console is allocated (stdout by default).
void SetConsoleSink(std::function<void(const char* bytes, std::size_t count)> sink);
bool IsConsoleAllocated();

// The host's main window, parent of the plug-in's modal dialogs.
HWND CreateMainWindow(const char* title);
