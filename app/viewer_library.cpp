// libkvdview.so is looked for where the command's own libraries are: beside it in a build tree,
// in the installed tree's library folder, both on the command's library path.
#include "app/viewer_library.h"

#include <dlfcn.h>

#include <mutex>

const viewer::Door* OpenViewer(std::string* reason) {
  // Opened once for the process; it stays open, as the windows and pictures it made run its code.
  static std::once_flag once;
  static const viewer::Door* door = nullptr;
  static std::string failure;
  std::call_once(once, [] {
    constexpr const char* kLibrary = "libkvdview.so";
    void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* why = dlerror();
      failure = std::string("cannot open the viewer: ") + (why ? why : kLibrary);
      return;
    }
    auto entry = reinterpret_cast<const viewer::Door* (*)()>(dlsym(library, "KvdexpViewer"));
    if (!entry) {
      failure = std::string(kLibrary) + " is no viewer of this program";
      return;
    }
    door = entry();
  });
  if (!door && reason) *reason = failure;
  return door;
}
