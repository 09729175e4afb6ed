// libkvdview.so is looked for where the command's own libraries are: beside it in a build tree,
// in the installed tree's library folder.
#include "app/viewer_library.h"

#include <dlfcn.h>

#include <mutex>

#include "scene/scene_loader.h"

const viewer::Door* OpenViewer(std::string* reason) {
  // Opened once for the process; it stays open, as the windows and pictures it made run its code.
  static std::once_flag once;
  static const viewer::Door* door = nullptr;
  static std::string failure;
  std::call_once(once, [] {
    const std::string path = scene::LibraryFolder() + "libkvdview.so";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* why = dlerror();
      failure = std::string("cannot open the viewer: ") + (why ? why : path);
      return;
    }
    auto entry = reinterpret_cast<const viewer::Door* (*)()>(dlsym(library, "KvdexpViewer"));
    if (!entry) {
      failure = path + " is no viewer of this program";
      return;
    }
    door = entry();
  });
  if (!door && reason) *reason = failure;
  return door;
}
