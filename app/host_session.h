// What the host application sets up around a plug-in call: the scene made the host's, the main
// window, the plug-in loaded, and the log window's lines and the host's error reports shown on
// the terminal.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/plugin_folder.h"
#include "app/plugin_library.h"
#include "app/run_messages.h"
#include "scene/scene.h"
#include "scene/scene_loader.h"

struct HostSession {
  std::unique_ptr<scene::Scene> scene;
  PluginLibrary plugin;
  PluginFolder folder;  // the plug-in's current folder during its calls
  int errorsReported = 0;

  HostSession() = default;
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;
};

// Why path is no scene to load (a folder, a model or bone file), or empty when it may be one.
std::string SceneFileRefusal(const std::string& scenePath);

// At the end of an export: the scene and the plug-in stay as they are until the process ends,
// which gives back their memory at once, instead of being taken apart piece by piece first. The
// session's private folder still goes with it.
void KeepUntilExit(HostSession& session);

// Loads the scene and the plug-in; false with the message already printed. meshesAhead: the
// session is for an export, whose walk asks for the scene's first meshes soon, so their builds
// start at once.
bool OpenSession(HostSession& session, const std::string& scenePath, const scene::LoadOptions& loadOptions,
                 const std::string& pluginPath, bool meshesAhead = false);
// Loads the plug-in alone (for commands without a scene); false with the message printed.
bool LoadPluginOnly(PluginLibrary& plugin, const std::string& pluginPath);

// The plug-in loaded as above and its exporter created, for the commands that only ask it about
// itself; none (with the reason printed) when either fails. The caller deletes the exporter.
SceneExport* CreatePluginExporter(PluginLibrary& plugin, const std::string& pluginPath);

// The exporter's version number as the host shows it: 100 is "1.00".
std::string VersionText(unsigned int version);

// The log window's lines go to PrintLogLine as they are completed by "\r\n"; the console's to
// stdout.
void ForwardLogToTerminal();
void StopForwardingLog();

// Runs the exporter's DoExport on the session's scene with a hook driving its options dialog,
// in the session's private folder (so the model path is made absolute first). Returns
// DoExport's result, or -1 when no exporter could be created or the folder entered.
int RunDoExport(HostSession& session, const std::string& modelPath,
                const std::function<void(HWND)>& dialogHook);
