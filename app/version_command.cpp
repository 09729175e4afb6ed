// `kvdexp --version`: the command's version and the plug-in's, with the file it was loaded from.
#include <iostream>

#include "app/commands.h"
#include "app/host_session.h"

int RunVersionCommand(const std::string& pluginPath) {
  std::cout << "kvdexp " << KVDEXP_VERSION << '\n';
  PluginLibrary plugin;
  SceneExport* exporter = CreatePluginExporter(plugin, pluginPath);
  if (!exporter) return kExitFailed;
  const unsigned int version = exporter->Version();
  delete exporter;
  std::cout << "kvdexp.dle " << VersionText(version) << " (" << plugin.Path() << ")\n";
  return kExitOk;
}
