// `kvdexp about`: what the host shows of the plug-in: its description, class, format texts,
// version and the about box.
#include <iostream>
#include <sstream>

#include "app/commands.h"
#include "app/host_session.h"
#include "platform/automation.h"
#include "platform/resources.h"
#include "plugin/resource.h"

namespace {

// The plug-in's texts share one buffer, so each is copied at once.
std::string Text(const char* text) { return text ? text : ""; }

// The about box's static text, as its template holds it.
std::string AboutBoxText(HMODULE module) {
  const DialogTemplate* box = FindDialogTemplate(module, IDD_ABOUTBOX);
  if (!box) return "";
  for (const ControlTemplate& control : box->controls) {
    if (std::string(control.className) == "STATIC" && control.text) return control.text;
  }
  return "";
}

}  // namespace

int RunAboutCommand(const std::string& pluginPath) {
  PluginLibrary plugin;
  SceneExport* exporter = CreatePluginExporter(plugin, pluginPath);
  if (!exporter) return kExitFailed;
  ClassDesc* desc = plugin.ExporterClass();
  std::string className = Text(desc->ClassName());
  std::string category = Text(desc->Category());
  std::string extension = Text(exporter->Ext(0));
  std::string longDesc = Text(exporter->LongDesc());
  std::string shortDesc = Text(exporter->ShortDesc());
  std::string author = Text(exporter->AuthorName());
  std::string copyright = Text(exporter->CopyrightMessage());
  unsigned int version = exporter->Version();

  // The box is opened as the host opens it, and closed with its OK button.
  bool boxShown = false;
  SetModalDialogHook([&boxShown](HWND dialog) { boxShown = ClickControl(dialog, IDOK); });
  exporter->ShowAbout(CreateMainWindow("kvdexp"));
  SetModalDialogHook(nullptr);
  delete exporter;

  const std::string versionText = VersionText(version);
  std::cout << plugin.Description() << '\n'
            << "Class:       " << className << " (" << category << ")\n"
            << "Extension:   " << extension << '\n'
            << "Long:        " << longDesc << '\n'
            << "Short:       " << shortDesc << '\n'
            << "Author:      " << author << '\n'
            << "Copyright:   " << copyright << '\n'
            << "Version:     " << versionText << '\n'
            << "About box:\n";
  std::istringstream lines(AboutBoxText(plugin.Module()));
  for (std::string line; std::getline(lines, line);) std::cout << "  " << line << '\n';
  if (!boxShown) {
    PrintError("the about box did not open");
    return kExitFailed;
  }
  return kExitOk;
}
