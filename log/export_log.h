// The export log: one object for the whole process, a modeless window (dialog 105) whose
// read-only edit field collects the lines, and optionally the process console.
#pragma once

#include "platform/windows.h"

class ExportLog {
 public:
  static ExportLog& Instance();

  // Makes sure the window exists, prints the banner, sets the console flag; true when a window
  // exists afterwards.
  bool Open(HINSTANCE instance, bool withConsole);
  void Show(bool show);
  void EnableOk(bool enable);
  // Appends one line; nothing at all while no window is open.
  void Print(const char* text);
  // One formatted line, cut at 1023 characters.
  void Printf(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;
  void PumpMessages();
  // Forgets and dismisses the window; the console is not touched.
  void Close();

  bool IsOpen() const { return window != nullptr; }
  HWND Window() const { return window; }

  ExportLog(const ExportLog&) = delete;
  ExportLog& operator=(const ExportLog&) = delete;

 private:
  ExportLog() = default;
  ~ExportLog();

  unsigned char consoleEnabled = 0;
  HWND window = nullptr;
};

INT_PTR LogDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
