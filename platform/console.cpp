// The process console: allocated and freed on request, written to through its output handle.
// What it shows goes to a sink, the process's standard output unless a host says otherwise.
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "platform/automation.h"

namespace {

using ConsoleSink = std::function<void(const char* bytes, std::size_t count)>;

// Unbuffered, so that console lines and the process's own output keep their order.
void writeToStandardOutput(const char* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t written = ::write(1, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

struct Console {
  bool allocated = false;
  ConsoleSink sink = writeToStandardOutput;
};

Console& console() {
  static Console* instance = new Console;
  return *instance;
}

// The output handle while a console exists; any non-null value serves.
HANDLE outputHandle() {
  static int marker;
  return &marker;
}

}  // namespace

void SetConsoleSink(std::function<void(const char* bytes, std::size_t count)> sink) {
  console().sink = sink ? std::move(sink) : ConsoleSink(writeToStandardOutput);
}

bool IsConsoleAllocated() { return console().allocated; }

BOOL AllocConsole() {
  if (console().allocated) return FALSE;
  console().allocated = true;
  return TRUE;
}

BOOL FreeConsole() {
  if (!console().allocated) return FALSE;
  console().allocated = false;
  return TRUE;
}

HANDLE GetStdHandle(DWORD which) {
  if (which != STD_OUTPUT_HANDLE || !console().allocated) return nullptr;
  return outputHandle();
}

BOOL WriteConsoleA(HANDLE handle, const void* buffer, DWORD count, DWORD* written, void* reserved) {
  if (written) *written = 0;
  if (!console().allocated || handle != outputHandle() || (!buffer && count > 0)) return FALSE;
  if (count > 0) {
    ConsoleSink sink = console().sink;
    sink(static_cast<const char*>(buffer), count);
  }
  if (written) *written = count;
  return TRUE;
}
