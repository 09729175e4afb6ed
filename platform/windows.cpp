// Window objects: the handle table, window classes, and the state every window shares (text,
// enabled and visible flags, data slots, position, parent and children).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>

#include "platform/automation.h"
#include "platform/window_system.h"

namespace platform {
namespace {

// Handles are serial numbers, never addresses: a handle kept after its window was destroyed
// stays invalid and can never come to name a newer window.
struct WindowTable {
  // Owns every live window. The map may rehash as windows are added, yet Window pointers stay
  // valid until their own entry is erased.
  std::unordered_map<UINT_PTR, std::unique_ptr<Window>> windows;
  // Starts at 1 so that no window gets the null handle.
  UINT_PTR nextSerial = 1;
};

WindowTable& table() {
  // Never destroyed: code running at process exit may still ask about windows.
  static WindowTable* instance = new WindowTable;
  return *instance;
}

struct WindowClass {
  std::string name;
  ClassProc proc;
};

// Allocated on first use and kept for the life of the process, like the window table.
std::vector<WindowClass>& classes() {
  static std::vector<WindowClass>* instance = new std::vector<WindowClass>;
  return *instance;
}

// Registers the standard controls first so that a lookup made before anything else still finds
// them. The result points into the vector, so a later registration may invalidate it.
const WindowClass* findClass(const char* name) {
  RegisterStandardControls();
  for (const auto& c : classes())
    if (SameName(c.name.c_str(), name)) return &c;
  return nullptr;
}

// Adds nothing of its own, so closing the main window destroys it through the default handling.
LRESULT mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefaultWindowProc(window, message, wParam, lParam);
}

}  // namespace

// A null name matches nothing, not even another null. The casts matter because tolower is
// undefined for negative char values.
bool SameName(const char* a, const char* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
  // True only if both names ended together: "Edit" against "EditBox" stops at '\0' and 'B' and
  // fails.
  return *a == *b;
}

// Treats the handle as a number to look up and never dereferences it, so null and stale handles
// simply give null.
Window* FindWindowObject(HWND window) {
  auto& windows = table().windows;
  auto found = windows.find(reinterpret_cast<UINT_PTR>(window));
  return found == windows.end() ? nullptr : found->second.get();
}

// Registering a name again swaps its procedure for windows created later; existing windows keep
// the one copied into them.
void RegisterWindowClass(const char* name, ClassProc proc) {
  for (auto& c : classes()) {
    if (SameName(c.name.c_str(), name)) {
      c.proc = proc;
      return;
    }
  }
  classes().push_back({name, proc});
}

bool IsWindowClassRegistered(const char* name) { return findClass(name) != nullptr; }

HWND AdoptWindow(std::unique_ptr<Window> window) {
  auto& t = table();
  // Serial 1 becomes handle 0x10, serial 2 becomes 0x20. The serial only grows, which is what
  // keeps handles from being reused.
  HWND handle = reinterpret_cast<HWND>(t.nextSerial++ << 4);
  window->handle = handle;
  // Appending here gives children their creation order, which GetDlgItem and DestroyWindow follow.
  // A null parent is not found and leaves the window top-level.
  if (Window* parent = FindWindowObject(window->parent)) parent->children.push_back(handle);
  t.windows.emplace(reinterpret_cast<UINT_PTR>(handle), std::move(window));
  return handle;
}

HWND CreateWindowObject(const char* className, const char* text, DWORD style, DWORD exStyle, int id,
                        HWND parent, int x, int y, int cx, int cy) {
  const WindowClass* windowClass = findClass(className);
  if (!windowClass) return nullptr;
  auto window = std::make_unique<Window>();
  // Takes the registered spelling, whatever case the caller used.
  window->className = windowClass->name;
  window->classProc = windowClass->proc;
  window->text = text ? text : "";
  window->style = style;
  window->exStyle = exStyle;
  window->id = id;
  // A dead parent handle is dropped rather than stored, so the window becomes top-level.
  window->parent = FindWindowObject(parent) ? parent : nullptr;
  window->enabled = (style & WS_DISABLED) == 0;
  window->visible = true;
  window->x = x;
  window->y = y;
  window->cx = cx;
  window->cy = cy;
  HWND handle = AdoptWindow(std::move(window));
  // Must follow adoption: the class procedure finds the window through its handle in order to
  // attach its ControlData.
  SendMessageA(handle, kMessageCreate, 0, 0);
  return handle;
}

void SetWindowTextObject(Window& window, const char* text) { window.text = text ? text : ""; }

// Truncates to fit: "Spine" with maxCount 4 writes "Spi" plus the terminator and returns 3. With
// maxCount 1 only the terminator is written.
int CopyText(const std::string& text, char* buffer, std::size_t maxCount) {
  if (!buffer || maxCount == 0) return 0;
  std::size_t count = std::min(text.size(), maxCount - 1);
  std::memcpy(buffer, text.data(), count);
  buffer[count] = '\0';
  return static_cast<int>(count);
}

LRESULT DefaultWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = FindWindowObject(window);
  if (!w) return 0;
  switch (message) {
    case WM_SETTEXT:
      SetWindowTextObject(*w, reinterpret_cast<const char*>(lParam));
      return TRUE;
    case WM_GETTEXT:
      // wParam is the buffer's capacity including the terminator, not the number of characters
      // wanted.
      return CopyText(w->text, reinterpret_cast<char*>(lParam), wParam);
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    case WM_CLOSE:
      // A dialog is not destroyed from here. After the call w is dangling, so nothing may use it.
      if (!w->isDialog) DestroyWindow(window);
      return 0;
    default:
      return 0;
  }
}

// Follows parent links only; an owned top-level window does not count as a descendant of its
// owner.
bool IsSelfOrDescendant(HWND candidate, HWND window) {
  for (Window* w = FindWindowObject(candidate); w; w = FindWindowObject(w->parent))
    if (w->handle == window) return true;
  return false;
}

bool CanReceiveInput(HWND window) {
  Window* w = FindWindowObject(window);
  if (!w) return false;
  for (; w; w = FindWindowObject(w->parent)) {
    // Checked at every level, so disabling, hiding or tearing down a dialog also blocks its
    // controls, whose own flags stay unchanged.
    if (!w->enabled || !w->visible || w->destroying) return false;
    if (w->isDialog && w->ended) return false;
  }
  return true;
}

}  // namespace platform

using platform::FindWindowObject;
using platform::Window;

BOOL IsWindow(HWND window) { return FindWindowObject(window) != nullptr; }

// Runs in a fixed order: mark, WM_DESTROY, children, unlink from the parent, drop posted messages,
// erase. The handle stays valid during WM_DESTROY, so the procedure can still read the window and
// its controls.
BOOL DestroyWindow(HWND window) {
  Window* w = FindWindowObject(window);
  if (!w) return FALSE;
  // A procedure that reacts to WM_DESTROY by dismissing the window again must not start a
  // second teardown.
  if (w->destroying) return TRUE;
  // Has to be set before the send, since a nested call relies on it to return early.
  w->destroying = true;
  SendMessageA(window, WM_DESTROY, 0, 0);
  // Children go after their parent heard WM_DESTROY, in creation order.
  if ((w = FindWindowObject(window))) {
    // Works on a copy because each destroyed child removes itself from the parent's list. The
    // window is looked up again around this step since handlers ran in between.
    std::vector<HWND> children = w->children;
    for (HWND child : children) DestroyWindow(child);
  }
  if (!(w = FindWindowObject(window))) return TRUE;
  if (Window* parent = FindWindowObject(w->parent)) {
    auto& siblings = parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
  }
  platform::DiscardMessagesFor(window);
  // Frees the Window together with its ControlData; pointers to either end here.
  platform::table().windows.erase(reinterpret_cast<UINT_PTR>(window));
  return TRUE;
}

// Returns the previous visibility, not success, so FALSE may mean hidden before or unknown handle.
BOOL ShowWindow(HWND window, int command) {
  Window* w = FindWindowObject(window);
  if (!w) return FALSE;
  BOOL wasVisible = w->visible;
  w->visible = command != SW_HIDE;
  return wasVisible;
}

BOOL IsWindowVisible(HWND window) {
  Window* w = FindWindowObject(window);
  if (!w) return FALSE;
  // Visible on screen only when every window it sits in is visible too.
  for (; w; w = FindWindowObject(w->parent))
    if (!w->visible) return FALSE;
  return TRUE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
  Window* w = FindWindowObject(window);
  if (!w) return FALSE;
  BOOL wasDisabled = !w->enabled;
  w->enabled = enable != FALSE;
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) {
  Window* w = FindWindowObject(window);
  return w && w->enabled;
}

// Searches direct children only. If several share an id, the one created first wins.
HWND GetDlgItem(HWND dialog, int id) {
  Window* w = FindWindowObject(dialog);
  if (!w) return nullptr;
  for (HWND child : w->children) {
    Window* c = FindWindowObject(child);
    if (c && c->id == id) return child;
  }
  return nullptr;
}

// A top-level window gives 0 even if it was created with an id.
int GetDlgCtrlID(HWND window) {
  Window* w = FindWindowObject(window);
  return w && w->parent ? w->id : 0;
}

HWND GetParent(HWND window) {
  Window* w = FindWindowObject(window);
  if (!w) return nullptr;
  // A top-level window answers with its owner, as dialogs centre themselves over it.
  return w->parent ? w->parent : w->owner;
}

// Returns the slot's former value. The dialog slot exists only on dialogs; other windows and
// unknown indexes change nothing and give 0.
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
  Window* w = FindWindowObject(window);
  if (!w) return 0;
  LONG_PTR* slot = nullptr;
  if (index == GWLP_USERDATA) slot = &w->userData;
  if (index == DWLP_USER && w->isDialog) slot = &w->dialogUser;
  if (!slot) return 0;
  LONG_PTR previous = *slot;
  *slot = value;
  return previous;
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
  Window* w = FindWindowObject(window);
  if (!w) return 0;
  if (index == GWLP_USERDATA) return w->userData;
  if (index == DWLP_USER && w->isDialog) return w->dialogUser;
  return 0;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  if (!FindWindowObject(window)) return FALSE;
  // Goes through a message rather than writing the text directly, so a class procedure can react
  // to the change.
  SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""));
  return TRUE;
}

int GetWindowTextA(HWND window, LPSTR buffer, int maxCount) {
  // Terminates the buffer up front, so the caller reads an empty string even when the window does
  // not exist.
  if (buffer && maxCount > 0) buffer[0] = '\0';
  if (!buffer || maxCount <= 0 || !FindWindowObject(window)) return 0;
  return static_cast<int>(
      SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND window) {
  if (!FindWindowObject(window)) return 0;
  return static_cast<int>(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0));
}

BOOL SetWindowPos(HWND window, int x, int y) {
  Window* w = FindWindowObject(window);
  if (!w) return FALSE;
  w->x = x;
  w->y = y;
  return TRUE;
}

std::string GetWindowTextString(HWND window) {
  int length = GetWindowTextLengthA(window);
  if (length <= 0) return {};
  // One extra character leaves room for the terminator, and the resize drops it: for "abc" the
  // buffer holds 4, 3 are copied and the string ends at length 3.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  int copied = GetWindowTextA(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return text;
}

HWND CreateMainWindow(const char* title) {
  // Repeating this on each call merely sets the same procedure again.
  platform::RegisterWindowClass("KvdexpMainWindow", platform::mainWindowProc);
  HWND window = platform::CreateWindowObject("KvdexpMainWindow", title, WS_VISIBLE | WS_CAPTION | WS_SYSMENU,
                                             0, 0, nullptr, 0, 0, 1280, 960);
  return window;
}
