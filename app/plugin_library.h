// The host's side of the plug-in contract: loading "kvdexp.dle" as the host loads its plug-ins,
// checking its version and finding its scene-export class.
#pragma once

#include <string>

#include "host/plugin.h"
#include "platform/windows.h"

class PluginLibrary {
 public:
  PluginLibrary() = default;
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // Loads the library, checks LibVersion and lists its classes; false with a reason a user can
  // act on when it is no plug-in of this host or offers no scene exporter.
  bool Load(const std::string& path, std::string* error);

  HMODULE Module() const { return module; }
  const std::string& Path() const { return loadedFrom; }
  const std::string& Description() const { return description; }
  // The first class descriptor of the scene-export super class.
  ClassDesc* ExporterClass() const { return exporterClass; }
  // A new exporter from the descriptor; the caller deletes it before the library goes.
  SceneExport* CreateExporter() const;
  // The library stays loaded until the process ends, which unloads it anyway.
  void KeepUntilExit() { module = nullptr; }

 private:
  HMODULE module = nullptr;
  std::string loadedFrom;
  std::string description;
  ClassDesc* exporterClass = nullptr;
};

// Where the plug-in is looked for: the given path, else the KVDEXP_PLUGIN setting, else
// "kvdexp.dle" beside this program (a build tree), else in the installed tree's library folder.
std::string ResolvePluginPath(const std::string& given);
