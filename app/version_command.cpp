// `kvdexp --version`: the command's version and the plug-in's, with the file it was loaded from.
#include <cstdio>
#include <iostream>

#include "app/commands.h"
#include "app/host_session.h"

int RunVersionCommand(const std::string& pluginPath) {
  std::cout << "kvdexp " << KVDEXP_VERSION << '\n';
  PluginLibrary plugin;
  if (!LoadPluginOnly(plugin, pluginPath)) return kExitFailed;
  SceneExport* exporter = plugin.CreateExporter();
  if (!exporter) {
    PrintError("the plug-in could not create an exporter");
    return kExitFailed;
  }
  const unsigned int version = exporter->Version();
  delete exporter;
  char text[64];
  std::snprintf(text, sizeof text, "%u.%02u", version / 100, version % 100);
  std::cout << "kvdexp.dle " << text << " (" << plugin.Path() << ")\n";
  return kExitOk;
}
