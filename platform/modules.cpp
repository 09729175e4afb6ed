// Modules: shared libraries loaded at run time, with their entry point and their resources, and
// modules built into the program itself; and file deletion.
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/resources.h"

struct PlatformModule {
  std::string name;
  void* library = nullptr;  // null for a module built into the program
  const ModuleResources* resources = nullptr;
  BOOL (*entryPoint)(HINSTANCE, DWORD, void*) = nullptr;
  int references = 1;
};

namespace {

using EntryPoint = BOOL (*)(HINSTANCE, DWORD, void*);

std::vector<std::unique_ptr<PlatformModule>>& modules() {
  static auto* instance = new std::vector<std::unique_ptr<PlatformModule>>;
  return *instance;
}

std::string& lastLoadError() {
  static auto* text = new std::string;
  return *text;
}

PlatformModule* findModule(HMODULE module) {
  for (const auto& m : modules())
    if (m.get() == module) return m.get();
  return nullptr;
}

void forget(PlatformModule* module) {
  auto& all = modules();
  for (auto it = all.begin(); it != all.end(); ++it)
    if (it->get() == module) {
      all.erase(it);
      return;
    }
}

// A symbol as a function pointer; the object-to-function conversion goes through the bytes.
template <typename Function>
Function symbol(void* library, const char* name) {
  void* address = dlsym(library, name);
  Function function = nullptr;
  static_assert(sizeof(function) == sizeof(address));
  if (address) std::memcpy(&function, &address, sizeof(function));
  return function;
}

}  // namespace

HINSTANCE RegisterStaticModule(const ModuleResources* resources, const char* name) {
  auto module = std::make_unique<PlatformModule>();
  module->name = name ? name : "";
  module->resources = resources;
  modules().push_back(std::move(module));
  return modules().back().get();
}

const ModuleResources* GetModuleResources(HINSTANCE instance) {
  PlatformModule* module = findModule(instance);
  return module ? module->resources : nullptr;
}

// Under the sanitizers a library stays mapped once loaded: the leak report comes at process exit,
// and the stacks it prints can only name a library's frames while its code is still there.
#if defined(KVDEXP_SANITIZED)
constexpr int kKeepLoaded = RTLD_NODELETE;
#else
constexpr int kKeepLoaded = 0;
#endif

HMODULE LoadLibraryA(LPCSTR path) {
  if (!path || !*path) {
    lastLoadError() = "no library path given";
    return nullptr;
  }
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL | kKeepLoaded);
  if (!library) {
    const char* reason = dlerror();
    lastLoadError() = reason ? reason : std::string("cannot load ") + path;
    return nullptr;
  }
  // The same library loaded again is the same module; its entry point ran once already.
  for (const auto& m : modules()) {
    if (m->library == library) {
      ++m->references;
      dlclose(library);
      return m.get();
    }
  }
  auto module = std::make_unique<PlatformModule>();
  module->name = path;
  module->library = library;
  if (auto resources = symbol<PlatformModuleResourcesFn>(library, "PlatformModuleResources"))
    module->resources = resources();
  module->entryPoint = symbol<EntryPoint>(library, "DllMain");
  PlatformModule* loaded = module.get();
  modules().push_back(std::move(module));
  if (loaded->entryPoint && !loaded->entryPoint(loaded, DLL_PROCESS_ATTACH, nullptr)) {
    // A library that refuses to attach is detached and unloaded again at once.
    loaded->entryPoint(loaded, DLL_PROCESS_DETACH, nullptr);
    forget(loaded);
    dlclose(library);
    lastLoadError() = std::string(path) + ": the library refused to initialise (DllMain returned FALSE)";
    return nullptr;
  }
  return loaded;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  PlatformModule* m = findModule(module);
  if (!m || !m->library || !name) return nullptr;
  return symbol<FARPROC>(m->library, name);
}

BOOL FreeLibrary(HMODULE module) {
  PlatformModule* m = findModule(module);
  if (!m || !m->library) return FALSE;
  if (--m->references > 0) return TRUE;
  if (m->entryPoint) m->entryPoint(m, DLL_PROCESS_DETACH, nullptr);
  void* library = m->library;
  forget(m);
  dlclose(library);
  return TRUE;
}

const char* GetLoadLibraryError() { return lastLoadError().c_str(); }

BOOL DeleteFileA(LPCSTR path) { return path && ::unlink(path) == 0; }
