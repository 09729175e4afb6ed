// The window system as the plug-in and the host call it: handles, messages, dialogs built from a
// module's resources, controls addressed by id, the message queue, the console and modules.
// Nothing is drawn: windows are objects with text, state and children, so that dialogs run the
// same message protocol on any machine.
#pragma once

#include <cstddef>
#include <cstdint>

using UINT = unsigned int;
using ULONG = unsigned long;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using BOOL = int;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using LPCSTR = const char*;
using LPSTR = char*;

#ifndef TRUE
// BOOL is a plain int, so any nonzero value counts as true; compare against FALSE rather than
// TRUE, as EnableWindow does.
#define TRUE 1
#define FALSE 0
#endif

// Distinct incomplete types, so the compiler rejects a module handle where a window handle is
// expected. What a handle holds varies: an HWND is a number dressed as a pointer and must not be
// dereferenced, while an HTREEITEM is the address of a tree node.
struct PlatformWindow;
struct PlatformModule;
struct PlatformTreeItem;
struct PlatformImageList;
struct PlatformBitmap;
using HWND = PlatformWindow*;
using HINSTANCE = PlatformModule*;
using HMODULE = PlatformModule*;
using HTREEITEM = PlatformTreeItem*;
using HIMAGELIST = PlatformImageList*;
using HBITMAP = PlatformBitmap*;
using HGDIOBJ = void*;
using HANDLE = void*;
using FARPROC = void (*)();

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// Carries a numeric resource id in a pointer's value, so the result is not text and must not be
// read as such. Ids are cut to 16 bits: 0x10065 becomes 0x65.
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPCSTR>(static_cast<UINT_PTR>(static_cast<WORD>(i))))
// Bits 0 to 15: LOWORD(0x00030065) is 0x65, or 101.
#define LOWORD(l) (static_cast<WORD>(static_cast<UINT_PTR>(l) & 0xffff))
// Bits 16 to 31: HIWORD(0x00030065) is 3. Anything above bit 31 is dropped.
#define HIWORD(l) (static_cast<WORD>((static_cast<UINT_PTR>(l) >> 16) & 0xffff))
// The inverse of the two above: MAKEWPARAM(101, 3) is 0x00030065. Both halves are cut to 16 bits,
// so -1 becomes 0xFFFF. The high half is widened to DWORD before the shift, because a WORD would
// promote to int and could overflow.
#define MAKEWPARAM(l, h) (static_cast<WPARAM>((static_cast<DWORD>(static_cast<WORD>(l))) | (static_cast<DWORD>(static_cast<WORD>(h)) << 16)))

// Messages.
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SETTEXT = 0x000C;
// wParam is the buffer's size with the terminator, lParam the buffer; the result is the count
// copied without the terminator.
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
// Start of the range for private messages; the window system's own spinner messages are offsets
// from it, such as WM_USER + 0x7F00 = 0x8300.
constexpr UINT WM_USER = 0x0400;
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_REPLACESEL = 0x00C2;
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
// Base of the tree view messages, so TVM_GETNEXTITEM is 0x1100 + 10 = 0x110A.
constexpr UINT TV_FIRST = 0x1100;
constexpr UINT TVM_INSERTITEMA = TV_FIRST + 0;
constexpr UINT TVM_GETNEXTITEM = TV_FIRST + 10;
constexpr UINT TVM_GETITEMA = TV_FIRST + 12;
constexpr UINT TVM_SETIMAGELIST = TV_FIRST + 9;
constexpr UINT TVM_GETCOUNT = TV_FIRST + 5;

// Notification codes and results.
constexpr WORD BN_CLICKED = 0;
constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED = 1;
constexpr INT_PTR IDOK = 1;
constexpr INT_PTR IDCANCEL = 2;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_ESCAPE = 0x1B;

// Window styles used by the resources.
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
// Contains the WS_BORDER bit (0x00C00000 includes 0x00800000), so a test for a caption has to
// compare the whole mask.
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD DS_MODALFRAME = 0x0080;
constexpr DWORD DS_CENTER = 0x0800;
constexpr DWORD DS_SETFONT = 0x0040;
// The button kinds are values in the low bits, not flags: 3, 7 and 9 all contain bit 1 of
// BS_DEFPUSHBUTTON. Mask out the kind and compare it as a whole.
constexpr DWORD BS_PUSHBUTTON = 0x0000;
constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
constexpr DWORD BS_AUTORADIOBUTTON = 0x0009;
constexpr DWORD BS_GROUPBOX = 0x0007;
constexpr DWORD BS_FLAT = 0x8000;
// Low style bits are reused by each class: 0x0004 is multiline on an edit field but
// TVS_LINESATROOT on a tree. Interpret them only together with the class name.
constexpr DWORD ES_MULTILINE = 0x0004;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_READONLY = 0x0800;
constexpr DWORD TVS_HASBUTTONS = 0x0001;
constexpr DWORD TVS_HASLINES = 0x0002;
constexpr DWORD TVS_LINESATROOT = 0x0004;
// Belongs in exStyle; the same bit in style would mean something else.
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;

// ShowWindow.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;

// Window data slots.
constexpr int GWLP_USERDATA = -21;
// Valid on dialogs only; the slot functions answer 0 for it on other windows.
constexpr int DWLP_USER = 16;

// Tree view.
#define TVI_ROOT (reinterpret_cast<HTREEITEM>(static_cast<UINT_PTR>(-0x10000)))
// This and its neighbours are markers to compare with, not nodes. The negative numbers wrap to the
// top of the address range: the root ends in 0000, this one in 0001, TVI_LAST in 0002.
#define TVI_FIRST (reinterpret_cast<HTREEITEM>(static_cast<UINT_PTR>(-0x0FFFF)))
#define TVI_LAST (reinterpret_cast<HTREEITEM>(static_cast<UINT_PTR>(-0x0FFFE)))
// The mask bits choose which TVITEMA fields count. On insertion they say which fields to read, on
// a query which to fill.
constexpr UINT TVIF_TEXT = 0x0001;
constexpr UINT TVIF_IMAGE = 0x0002;
constexpr UINT TVIF_HANDLE = 0x0010;
constexpr UINT TVGN_ROOT = 0x0000;
constexpr UINT TVGN_NEXT = 0x0001;
constexpr UINT TVGN_CHILD = 0x0004;
constexpr WPARAM TVSIL_NORMAL = 0;

struct TVITEMA {
  UINT mask = 0;
  // A query needs this set whatever the mask says; null or an unknown handle makes it return
  // FALSE.
  HTREEITEM hItem = nullptr;
  UINT state = 0;
  UINT stateMask = 0;
  // On insertion a terminated string that is copied into the item; on a query the caller's own
  // buffer to write to.
  LPSTR pszText = nullptr;
  // Size of the query buffer including the terminator. At 0 no text is written.
  int cchTextMax = 0;
  int iImage = 0;
  int iSelectedImage = 0;
  int cChildren = 0;
  LPARAM lParam = 0;
};
struct TVINSERTSTRUCTA {
  // Null and TVI_ROOT both insert at the top level.
  HTREEITEM hParent = nullptr;
  // Null, or an item that is not a child of hParent, appends just like TVI_LAST.
  HTREEITEM hInsertAfter = nullptr;
  TVITEMA item;
};

// Image lists.
constexpr UINT ILC_COLOR16 = 0x0010;

struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// Library entry point reasons.
constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

// Console.
constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);

// Dialogs from a module's resources.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM initParam);
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM initParam);
BOOL EndDialog(HWND dialog, INT_PTR result);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);

// Windows and controls.
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);
// Returns whether the window was disabled before, not whether the call succeeded.
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND window);
HWND GetParent(HWND window);
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrA(HWND window, int index);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int maxCount);
BOOL SetWindowTextA(HWND window, LPCSTR text);
// maxCount includes the terminator, so pass GetWindowTextLengthA plus 1 to get the whole text.
int GetWindowTextA(HWND window, LPSTR buffer, int maxCount);
int GetWindowTextLengthA(HWND window);
BOOL SetWindowPos(HWND window, int x, int y);

// Messages: sent straight to the window procedure, or posted to the thread's queue.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// A posted message is discarded if its window is destroyed before it is handled.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);

// Resources and graphics objects.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
BOOL DeleteObject(HGDIOBJ object);
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
BOOL ImageList_Destroy(HIMAGELIST list);
// Call before creating any "SysTreeView32" control: creating a window of an unregistered class
// gives null.
void InitCommonControls();

// The process console.
BOOL AllocConsole();
BOOL FreeConsole();
HANDLE GetStdHandle(DWORD which);
BOOL WriteConsoleA(HANDLE console, const void* buffer, DWORD count, DWORD* written, void* reserved);

// Files and modules.
BOOL DeleteFileA(LPCSTR path);
HMODULE LoadLibraryA(LPCSTR path);
// Cast the result back to the function's real type before calling it, for instance
// PlatformModuleResourcesFn.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);
// The reason of the last failed LoadLibraryA, for messages.
const char* GetLoadLibraryError();
