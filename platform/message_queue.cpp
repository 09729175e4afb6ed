// Messages: sent straight to a window's procedure, or posted to the one queue of the user
// interface thread and dispatched from there by a message loop.
#include <algorithm>
#include <deque>

#include "platform/window_system.h"

namespace {

std::deque<MSG>& queue() {
  static std::deque<MSG>* instance = new std::deque<MSG>;
  return *instance;
}

bool matches(const MSG& msg, HWND window, UINT filterMin, UINT filterMax) {
  if (window && !platform::IsSelfOrDescendant(msg.hwnd, window)) return false;
  if (filterMin == 0 && filterMax == 0) return true;
  return msg.message >= filterMin && msg.message <= filterMax;
}

}  // namespace

namespace platform {

void DiscardMessagesFor(HWND window) {
  auto& q = queue();
  q.erase(std::remove_if(q.begin(), q.end(), [window](const MSG& msg) { return msg.hwnd == window; }),
          q.end());
}

}  // namespace platform

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  platform::Window* w = platform::FindWindowObject(window);
  if (!w) return 0;
  if (w->isDialog) {
    // The dialog procedure first; what it leaves (FALSE) goes to the dialog manager. The window
    // may be gone once the procedure returns, so nothing of it is touched afterwards.
    if (DLGPROC proc = w->dialogProc) {
      INT_PTR handled = proc(window, message, wParam, lParam);
      if (handled) return handled;
    }
    return platform::DefaultDialogProc(window, message, wParam, lParam);
  }
  if (platform::ClassProc proc = w->classProc) return proc(window, message, wParam, lParam);
  return platform::DefaultWindowProc(window, message, wParam, lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A null window posts to the thread itself; a window must exist.
  if (window && !IsWindow(window)) return FALSE;
  queue().push_back({window, message, wParam, lParam});
  return TRUE;
}

BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
  auto& q = queue();
  for (auto it = q.begin(); it != q.end(); ++it) {
    if (!matches(*it, window, filterMin, filterMax)) continue;
    if (msg) *msg = *it;
    if (remove & PM_REMOVE) q.erase(it);
    return TRUE;
  }
  return FALSE;
}

// Keys are handled by the dialogs themselves; no character messages are made.
BOOL TranslateMessage(const MSG* msg) { return FALSE; }

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;
  return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}
