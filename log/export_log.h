// The export log: one object for the whole process, a modeless window (dialog 105) whose
// read-only edit field collects the lines, and optionally the process console.
//
// Every line follows one of these forms, and the mark tells a reader (or a script going through
// a stored log) what the line is:
//   "++ [KvdExp::Name]" and "-- [KvdExp::Name]"   a stage of the exporter starts and ends
//   "[KvdExp::Name] text"                          a trace inside a stage
//   text without a mark                            a scene object taken up: "Importing object [%s]"
//   "  + " and "    + "                            a step of the current object, and a detail of it
//   "! " after its level's indentation             a notice; the work goes on
//   "!!! " after its level's indentation           a serious problem; KvdExp::ReportError also tells
//                                                  the host, and the command exits 1
//   27 "-"                                         the rule before the conversion summary
//   48 "="                                         the frame of the banner
// The texts the exporter has always printed are kept word for word, spelling and spacing
// included ("possbility", "Security : ", "Non modified Num vertex  : ", a trailing "\n"): stored
// logs and users' tools match them. A text with the comment "Kept as printed" is one of them; do
// not correct it. New lines take the marks above and may be written as they should be.
#pragma once

#include <string>
#include <vector>

#include "platform/windows.h"

// Lines a thread printed while it held them back, kept to be printed later in their place in the
// run's order: the work of a worker thread, or the calling thread's own lines while earlier work
// is still out. An error line is one that KvdExp::ReportError also reports to the host.
struct HeldLine {
  std::string text;
  bool error = false;
};
using HeldLines = std::vector<HeldLine>;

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
  // The list this thread's lines go to instead of the window, or null when they are printed.
  static HeldLines* Held();
  // Sets that list (null: print again) and returns the one it replaces.
  static HeldLines* Hold(HeldLines* into);
  HWND Window() const { return window; }

  ExportLog(const ExportLog&) = delete;
  ExportLog& operator=(const ExportLog&) = delete;

 private:
  ExportLog() = default;
  ~ExportLog();

  unsigned char consoleEnabled = 0;
  HWND window = nullptr;
};

// While one exists, the lines the creating thread prints go into a list; nested holds restore the
// outer one when they end.
class LineHold {
 public:
  explicit LineHold(HeldLines* into);
  ~LineHold();
  LineHold(const LineHold&) = delete;
  LineHold& operator=(const LineHold&) = delete;

 private:
  HeldLines* outer;
};

INT_PTR LogDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
