// The library's resources: the string table, the about box (102), the options dialog (103), the
// log window (105), the unused viewer dialog (106) and the tree view's icon (104). Positions and
// sizes are in dialog units, as the dialog editor laid them out.
#include "platform/resources.h"

#include "plugin/plugin_main.h"
#include "plugin/resource.h"

namespace {

// WS_VISIBLE is absent because a modal dialog is shown by the call that runs it. DS_SETFONT makes
// the template's font name and size count.
constexpr DWORD kModalStyle = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT;
// A control without WS_VISIBLE would stay hidden when its dialog appears, so the other control
// styles build on this one.
constexpr DWORD kChild = WS_VISIBLE;
// The automatic kind flips its own check mark on a click; the dialog procedure only has to set and
// read the state.
constexpr DWORD kCheckbox = kChild | BS_AUTOCHECKBOX | WS_TABSTOP;
// WS_GROUP makes each text start a new group, so a text placed between two radio buttons would
// split them.
constexpr DWORD kText = kChild | WS_GROUP;  // a left-aligned static text
constexpr DWORD kGroupBox = kChild | BS_GROUPBOX;
constexpr DWORD kCustEdit = kChild | WS_TABSTOP;
// No WS_TABSTOP here: the Tab key goes to the edit field beside a spinner and passes over the
// spinner itself.
constexpr DWORD kSpinner = kChild;

// Dialog units are measured from this font and its size, so changing either rescales every
// position and size in the templates, not just the lettering.
const char* const kFont = "MS Shell Dlg";

// ShowAbout opens this template, and AboutDlgProc centres it over its parent, so the 0, 0 position
// does not decide where it appears. The margins are 7 units: the text takes 7 + 128 of the width
// 142, and the button ends at 45 + 14 = 59 of the height 66.
DialogTemplate AboutBox() {
  // Controls give id, window class, text, style, then x, y, width and height. The text has id -1
  // because no code needs to find it.
  return {IDD_ABOUTBOX,
          "About Ombrin Model Exporter",
          0,
          0,
          142,
          66,
          kFont,
          8,
          kModalStyle,
          {
              {IDOK, "BUTTON", "OK", kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 7, 45, 50, 14},
              {-1, "STATIC",
               "Ombrin File Exporter For 3DS Max 5.1\n"
               "Written by the kvdexp developers\n"
               "Made by the Ombrin tools team",
               kText, 7, 7, 128, 37},
          }};
}

// CustEdit, SpinnerControl and SysTreeView32 are not built-in dialog classes: they must be
// registered before this template is used, which DllMain sees to, or creating the dialog fails.
// The list order is also the Tab order and decides which radio buttons form a group, so moving an
// entry can change behaviour without moving anything on screen.
DialogTemplate OptionsDialog() {
  // Each spinner stands one unit right of its edit field: the animation end field starts at 48 and
  // is 30 wide, so it ends at 78 and its spinner starts at 79. Move the two together.
  return {
      IDD_PANEL,
      "Dialog",
      0,
      0,
      298,
      322,
      kFont,
      8,
      kModalStyle,
      {
          {IDOK, "BUTTON", "OK", kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 246, 300, 50, 14},
          {IDCANCEL, "BUTTON", "Cancel", kChild | BS_PUSHBUTTON | WS_TABSTOP, 192, 300, 50, 14},
          {IDC_SAMPLE_ANIM, "BUTTON", "Sample animations", kCheckbox, 12, 40, 75, 10},
          {IDC_ONLY_SELECTED, "BUTTON", "Only selected object", kCheckbox, 12, 30, 84, 11},
          {-1, "STATIC", "From :", kText, 24, 53, 22, 8},
          {-1, "STATIC", "To :", kText, 24, 64, 14, 8},
          {IDC_ANIM_END_EDIT, "CustEdit", "", kCustEdit, 48, 64, 30, 10},
          {IDC_ANIM_END_SPIN, "SpinnerControl", "", kSpinner, 79, 64, 6, 10},
          {IDC_ANIM_START_EDIT, "CustEdit", "", kCustEdit, 48, 53, 30, 10},
          {IDC_ANIM_START_SPIN, "SpinnerControl", "", kSpinner, 79, 53, 6, 10},
          {IDC_EXPORT_BONES, "BUTTON", "Export bones data", kCheckbox, 12, 162, 75, 10},
          {IDC_EXPORT_SKIN, "BUTTON", "Export skin data", kCheckbox, 12, 115, 68, 10},
          {-1, "BUTTON", "Object", kGroupBox, 6, 6, 102, 138},
          {-1, "BUTTON", "Bones", kGroupBox, 6, 150, 288, 84},
          {IDC_BONE_PATH, "EDIT", "", kChild | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 12, 210, 252, 14},
          {IDC_BONE_PATH_BROWSE, "BUTTON", "...", kChild | BS_PUSHBUTTON | WS_TABSTOP, 270, 210, 19, 14},
          {-1, "STATIC", "kvdexp, the Ombrin model exporter, by the Ombrin tools team", kText, 6, 307, 186,
           8},
          // The two radio buttons are one group: it starts at "Sample Matrix" and ends at
          // the next control that starts a group.
          {IDC_SAMPLE_MATRIX, "BUTTON", "Sample Matrix", kChild | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP,
           12, 92, 74, 10},
          {IDC_SAMPLE_VERTEX, "BUTTON", "Sample Vertex", kChild | BS_AUTORADIOBUTTON, 12, 103, 60, 10},
          {-1, "BUTTON", "Debug", kGroupBox | WS_GROUP, 6, 241, 288, 54},
          {IDC_OPEN_VIEWER, "BUTTON", "Open 3D Viewer when finished export.", kCheckbox, 12, 254, 139, 10},
          {IDC_OPEN_LOG, "BUTTON", "Open Log Window.", kCheckbox, 12, 265, 150, 10},
          {IDC_OPEN_CONSOLE, "BUTTON", "Open DOS Log Window (If you close it, 3DS Max will also be closed).",
           kCheckbox, 12, 278, 234, 10},
          {IDC_EXPORT_OBJECTS, "BUTTON", "Export object data", kCheckbox, 12, 18, 84, 10},
          {-1, "STATIC", "Sample Matrix Animation :", kText, 12, 174, 84, 8},
          {-1, "STATIC", "From :", kText, 30, 186, 22, 8},
          {-1, "STATIC", "To :", kText, 30, 198, 14, 8},
          {IDC_BONE_END_EDIT, "CustEdit", "", kCustEdit, 54, 198, 30, 10},
          {IDC_BONE_END_SPIN, "SpinnerControl", "", kSpinner, 85, 198, 6, 10},
          {IDC_BONE_START_EDIT, "CustEdit", "", kCustEdit, 54, 186, 30, 10},
          {IDC_BONE_START_SPIN, "SpinnerControl", "", kSpinner, 85, 186, 6, 10},
          {IDC_NODE_TREE, "SysTreeView32", "",
           kChild | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | WS_TABSTOP, 114, 6, 180, 138,
           WS_EX_CLIENTEDGE},
          {-1, "STATIC", "Static Frame :", kText, 12, 78, 46, 8},
          {IDC_STATIC_FRAME_EDIT, "CustEdit", "", kCustEdit, 60, 78, 30, 10},
          {IDC_STATIC_FRAME_SPIN, "SpinnerControl", "", kSpinner, 91, 78, 6, 10},
          // Kept as printed: artists know the checkbox by this caption.
          {IDC_STITCH_STRIPS, "BUTTON", "Stich strip together (PC)", kCheckbox, 12, 126, 90, 10},
      }};
}

// Modeless and owned by no window; the log shows it once it has printed its banner.
DialogTemplate LogWindow() {
  // Without WS_VISIBLE the window is created hidden, and DS_CENTER overrides the 0, 0 position. OK
  // starts disabled and takes no click until code enables it. The edit is read-only to the user,
  // but the program can still add text; its horizontal scrolling keeps long lines from wrapping.
  return {IDD_LOG,
          "KVD Exporter Log",
          0,
          0,
          253,
          226,
          kFont,
          8,
          WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER | DS_SETFONT,
          {
              {IDOK, "BUTTON", "OK", kChild | BS_DEFPUSHBUTTON | BS_FLAT | WS_DISABLED | WS_TABSTOP, 192, 201,
               54, 18},
              {IDC_LOG_EDIT, "EDIT", "",
               kChild | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL | WS_HSCROLL | WS_VSCROLL | WS_BORDER, 7,
               7, 239, 191},
          }};
}

// Kept for the viewer the options dialog mentions; nothing opens it.
DialogTemplate ViewerDialog() {
  // The control list is empty, so the dialog would show only its frame and caption.
  return {IDD_VIEWER, ":: D3D Viewer ::", 0, 0, 186, 95, kFont, 8, kModalStyle, {}};
}

// The tree items' icon, 14 x 14 pixels in the 16 standard colours: a framed blue tile, one
// scene node.
BitmapResource TreeIcon() {
  // 7 light grey (the dialog colour), 8 dark grey, 9 blue, 11 cyan, 15 white.
  static const char* const kRows[14] = {
      "..............",  //
      "..8888888888..",  //
      "..8ffffffff8..",  //
      "..8f999999f8..",  //
      "..8f9bbbb9f8..",  //
      "..8f9b99b9f8..",  //
      "..8f9b99b9f8..",  //
      "..8f9bbbb9f8..",  //
      "..8f999999f8..",  //
      "..8ffffffff8..",  //
      "..8888888888..",  //
      "..............",  //
      ".....8888.....",  //
      "..............",  //
  };
  // The size must agree with kRows. The pixel list starts empty and grows to 14 x 14 = 196 colour
  // indices.
  BitmapResource icon{IDB_TREE_ICON, 14, 14, 4, {}};
  // Rows are appended top to bottom and left to right, so pixel (x, y) lands at y * 14 + x: the
  // frame's first corner, column 2 of row 1, is entry 16. Each string needs 14 characters, since
  // the inner loop does not look for its end.
  for (const char* row : kRows) {
    for (int x = 0; x < 14; ++x) {
      switch (row[x]) {
        case '8':
          icon.pixels.push_back(8);
          break;
        case '9':
          icon.pixels.push_back(9);
          break;
        // Letters are used as hexadecimal digits, which keeps one character per pixel: b is 11 and
        // f is 15.
        case 'b':
          icon.pixels.push_back(11);
          break;
        case 'f':
          icon.pixels.push_back(15);
          break;
        // The dots come here, and so would a mistyped character, which turns into background
        // without any error.
        default:
          icon.pixels.push_back(7);
          break;
      }
    }
  }
  return icon;
}

}  // namespace

// The tables are built on the first call and kept, so later calls return the same address. The
// caller borrows the pointer and must not delete it.
const ModuleResources* KvdExpResources() {
  // The lists are strings, dialogs, bitmaps, in that order. GetString copies a text into a
  // 256-character buffer, so one longer than 255 would not arrive whole. An id missing from the
  // strings makes GetString return null.
  static const ModuleResources resources{
      {
          {IDS_LIBDESCRIPTION, "Export to an Ombrin Model file Format (kvd)"},
          {IDS_CLASS_NAME, "KvdExp"},
          {IDS_CATEGORY, "Standard"},
          {IDS_EXTENSION, "KVD"},
          {IDS_LONGDESC, "Ombrin Object Model Exporter"},
          {IDS_SHORTDESC, "KVD Exporter"},
          {IDS_AUTHOR, "The kvdexp developers"},
          {IDS_COPYRIGHT, "For the Ombrin engine, by the kvdexp developers and the Ombrin tools team"},
      },
      {AboutBox(), OptionsDialog(), LogWindow(), ViewerDialog()},
      {TreeIcon()},
  };
  return &resources;
}
