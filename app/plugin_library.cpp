/*
 * Loads the plug-in library, resolves its four entry points and picks the class that makes
 * exporters. Load goes from cheap proof to use: the exports must exist before the version is asked
 * for, and the version must match before any class descriptor is touched. A failure after the
 * library is loaded leaves the handle set, and the destructor frees it. CreateExporter relies on
 * the descriptor Load found.
 */
#include "app/plugin_library.h"

#include <cstdlib>
#include <filesystem>

PluginLibrary::~PluginLibrary() {
  // The handle is null after a failed load or after KeepUntilExit, and then nothing is unloaded.
  if (module) FreeLibrary(module);
}

bool PluginLibrary::Load(const std::string& path, std::string* error) {
  loadedFrom = path;
  module = LoadLibraryA(path.c_str());
  if (!module) {
    *error = "cannot load the plug-in " + path + ": " + GetLoadLibraryError();
    return false;
  }
  auto version = reinterpret_cast<LibVersionFn>(GetProcAddress(module, "LibVersion"));
  auto describe = reinterpret_cast<LibDescriptionFn>(GetProcAddress(module, "LibDescription"));
  auto count = reinterpret_cast<LibNumberClassesFn>(GetProcAddress(module, "LibNumberClasses"));
  auto classDesc = reinterpret_cast<LibClassDescFn>(GetProcAddress(module, "LibClassDesc"));
  if (!version || !describe || !count || !classDesc) {
    *error = path +
             " is not a plug-in of this host: it lacks the LibVersion, LibDescription, LibNumberClasses "
             "or LibClassDesc export";
    return false;
  }
  if (version() != VERSION_3DSMAX) {
    char found[32];
    std::snprintf(found, sizeof(found), "0x%08lX", version());
    char wanted[32];
    std::snprintf(wanted, sizeof(wanted), "0x%08lX", VERSION_3DSMAX);
    *error = path + " was built for another host version (" + found + ", this host is " + wanted + ")";
    return false;
  }
  // A null description leaves the text empty and is no error.
  if (const char* text = describe()) description = text;
  for (int i = 0, n = count(); i < n; ++i) {
    ClassDesc* desc = classDesc(i);
    // Null descriptors are skipped, and the first match ends the search.
    if (desc && desc->SuperClassID() == SCENE_EXPORT_CLASS_ID) {
      exporterClass = desc;
      break;
    }
  }
  if (!exporterClass) {
    *error = path + " offers no scene exporter";
    return false;
  }
  return true;
}

SceneExport* PluginLibrary::CreateExporter() const {
  return exporterClass ? static_cast<SceneExport*>(exporterClass->Create(FALSE)) : nullptr;
}

std::string ResolvePluginPath(const std::string& given) {
  if (!given.empty()) return given;
  // A setting that is present but empty counts as not set.
  if (const char* setting = std::getenv("KVDEXP_PLUGIN"); setting && *setting) return setting;
  std::error_code failed;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed) return "kvdexp.dle";
  // A build tree keeps the plug-in beside the program, an installed tree in its library folder.
  const std::filesystem::path beside = self.parent_path() / "kvdexp.dle";
  // Normalising folds ".." by text alone: from /opt/bin, a relative part of ../lib would give
  // /opt/lib/kvdexp.dle.
  const std::filesystem::path installed =
      (self.parent_path() / KVDEXP_PLUGIN_FROM_BIN / "kvdexp.dle").lexically_normal();
  // When neither file exists the path beside the program is returned, so the load error names that
  // one.
  if (!std::filesystem::exists(beside, failed) && std::filesystem::exists(installed, failed))
    return installed.string();
  return beside.string();
}
