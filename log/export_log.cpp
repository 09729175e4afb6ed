// The export log: every progress line and problem of a run goes to the log window's read-only
// edit field and, when the user asked for it, to the process console.
#include "log/export_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "plugin/resource.h"

namespace {

const char kBannerRule[] = "================================================";

thread_local HeldLines* heldLines = nullptr;

}  // namespace

ExportLog& ExportLog::Instance() {
  static ExportLog log;
  return log;
}

// Runs at process exit, when the window system may already be torn down: the window is closed
// by the library's unload (DllMain), never from here.
ExportLog::~ExportLog() = default;

bool ExportLog::Open(HINSTANCE instance, bool withConsole) {
  if (!window) window = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_LOG), nullptr, LogDlgProc, 0);
  // The banner goes out before the console flag is set: a console chosen now sees it only
  // from the next Open on.
  Print(kBannerRule);
  Printf("Welcome to KvdExp Console [build date %s %s]", __DATE__, __TIME__);
  Print(kBannerRule);
  consoleEnabled = withConsole ? 1 : 0;
  if (withConsole) AllocConsole();  // fails when the process has its console already; that is fine
  return window != nullptr;
}

void ExportLog::Show(bool show) {
  if (window) ShowWindow(window, show ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(window, IDC_LOG_EDIT), SW_SHOW);
}

void ExportLog::EnableOk(bool enable) {
  if (window) EnableWindow(GetDlgItem(window, static_cast<int>(IDOK)), enable ? TRUE : FALSE);
}

HeldLines* ExportLog::Held() { return heldLines; }

HeldLines* ExportLog::Hold(HeldLines* into) {
  HeldLines* previous = heldLines;
  heldLines = into;
  return previous;
}

LineHold::LineHold(HeldLines* into) : outer(ExportLog::Hold(into)) {}
LineHold::~LineHold() { ExportLog::Hold(outer); }

void ExportLog::Print(const char* text) {
  if (!window) return;
  if (!text) text = "";
  if (heldLines) {
    heldLines->push_back({text, false});
    return;
  }
  // The line goes at the end of the field's text: the caret to the end, then the line replaces
  // the empty selection. The cost of a line does not grow with the log.
  HWND edit = GetDlgItem(window, IDC_LOG_EDIT);
  std::string line = text;
  line += "\r\n";
  WPARAM end = static_cast<WPARAM>(GetWindowTextLengthA(edit));
  SendMessageA(edit, EM_SETSEL, end, static_cast<LPARAM>(end));
  SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
  if (consoleEnabled) {
    // Fails without effect once the console was freed.
    HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    WriteConsoleA(console, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    WriteConsoleA(console, "\n", 1, &written, nullptr);
  }
  PumpMessages();
}

void ExportLog::Printf(const char* format, ...) {
  if (!window || !format) return;
  char buffer[1024];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(buffer, sizeof buffer, format, args);  // longer lines end at 1023
  va_end(args);
  if (length < 0) buffer[0] = '\0';
  Print(buffer);
}

void ExportLog::PumpMessages() {
  MSG msg;
  while (window && PeekMessageA(&msg, window, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void ExportLog::Close() {
  HWND taken = window;
  window = nullptr;
  if (taken) EndDialog(taken, 0);
}

INT_PTR LogDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ExportLog& log = ExportLog::Instance();
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) log.Close();
      return TRUE;
    case WM_DESTROY:
      // The log dismissing its own window (OK, Close) destroys it too; that keeps the console.
      if (log.Window() != window) return TRUE;
      log.Close();
      FreeConsole();
      return TRUE;
    case WM_CLOSE:
    case WM_QUIT:
      log.Close();
      FreeConsole();
      return TRUE;
    default:
      return FALSE;
  }
}
