// The door to the Assimp reader: libkvdassimp.so, opened beside this library the first time a
// scene needs it (see scene_loader.h). Assimp and the libraries it loads (compression, Draco,
// minizip, ...) cost a run's start and memory; a glTF or .kvscene run never opens them.
#include <dlfcn.h>

#include <mutex>
#include <string>

#include "scene/scene_loader.h"

namespace scene {
namespace {

void (*assimpOpened)() = nullptr;

AssimpReader openReader(std::string* reason) {
  const std::string path = LibraryFolder() + "libkvdassimp.so";
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    *reason = std::string("cannot open the Assimp reader: ") + (why ? why : path);
    return nullptr;
  }
  auto entry = reinterpret_cast<AssimpReader (*)()>(dlsym(library, "KvdexpAssimpReader"));
  if (!entry) {
    *reason = path + " is no Assimp reader of this program";
    return nullptr;
  }
  if (assimpOpened) assimpOpened();
  return entry();
}

}  // namespace

void OnAssimpOpened(void (*opened)()) { assimpOpened = opened; }

std::string LibraryFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&LoadAssimpScene), &info) == 0 || !info.dli_fname) return {};
  const std::string self = info.dli_fname;
  const std::size_t slash = self.rfind('/');
  return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}

std::unique_ptr<Scene> LoadAssimpScene(const std::string& path, const LoadOptions& options, std::string* error) {
  // Opened once for the process; it stays open, as the scenes it made point into its code.
  static std::once_flag once;
  static AssimpReader reader = nullptr;
  static std::string failure;
  std::call_once(once, [] { reader = openReader(&failure); });
  if (!reader) {
    if (error) *error = failure;
    return nullptr;
  }
  return reader(path, options, error);
}

}  // namespace scene
