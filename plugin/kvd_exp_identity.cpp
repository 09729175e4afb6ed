// What the exporter tells the host about itself: its texts, version and about box. Every text
// comes from the string table through GetString's shared buffer.
#include "export/kvd_exp.h"
#include "host/custom_controls.h"
#include "plugin/plugin_main.h"
#include "plugin/resource.h"

int KvdExp::ExtCount() { return 1; }

// One extension, so the host's index does not matter.
const char* KvdExp::Ext(int n) {
  (void)n;
  return GetString(IDS_EXTENSION);
}

const char* KvdExp::LongDesc() { return GetString(IDS_LONGDESC); }
const char* KvdExp::ShortDesc() { return GetString(IDS_SHORTDESC); }
const char* KvdExp::AuthorName() { return GetString(IDS_AUTHOR); }
const char* KvdExp::CopyrightMessage() { return GetString(IDS_COPYRIGHT); }
const char* KvdExp::OtherMessage1() { return ""; }
const char* KvdExp::OtherMessage2() { return ""; }

// Hundredths, as the host counts versions: 1.02.
unsigned int KvdExp::Version() { return 102; }

// Only the host's export-selected flag on its own is claimed.
BOOL KvdExp::SupportsOptions(int ext, DWORD options) {
  (void)ext;
  return options == SCENE_EXPORT_SELECTED ? 1 : 0;
}

void KvdExp::ShowAbout(HWND hWnd) {
  DialogBoxParamA(hInstance, MAKEINTRESOURCEA(IDD_ABOUTBOX), hWnd, AboutDlgProc, 0);
}

// The box ends by OK alone: Escape and the close box arrive as IDCANCEL and are swallowed.
INT_PTR AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  switch (message) {
    case WM_INITDIALOG:
      CenterWindow(dialog, GetParent(dialog));
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) EndDialog(dialog, 1);
      return TRUE;
    default:
      return FALSE;
  }
}
