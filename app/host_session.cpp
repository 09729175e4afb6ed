#include "app/host_session.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "app/export_child.h"
#include "app/scene_facts.h"
#include "format/kvd2_layout.h"
#include "platform/automation.h"
#include "plugin/resource.h"
#include "scene/mesh_supply.h"

HostSession::~HostSession() {
  // Nothing of the plug-in may be called once the library is gone.
  SetModalDialogHook(nullptr);
  StopForwardingLog();
}

void KeepUntilExit(HostSession& session) {
  // Reachable from here to the end, so that a leak check at the exit finds it held, not lost. A
  // run of several exports (every take) keeps the last one's scene only.
  static auto* kept = new std::unique_ptr<scene::Scene>;
  if (session.scene) *kept = std::move(session.scene);
  session.plugin.KeepUntilExit();
}

bool LoadPluginOnly(PluginLibrary& plugin, const std::string& pluginPath) {
  std::string error;
  const std::string path = ResolvePluginPath(pluginPath);
  if (!plugin.Load(path, &error)) {
    PrintError(error, {"plug-in", path});
    return false;
  }
  return true;
}

SceneExport* CreatePluginExporter(PluginLibrary& plugin, const std::string& pluginPath) {
  if (!LoadPluginOnly(plugin, pluginPath)) return nullptr;
  SceneExport* exporter = plugin.CreateExporter();
  if (!exporter) PrintError("the plug-in could not create an exporter", {"plug-in", ""});
  return exporter;
}

std::string VersionText(unsigned int version) {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%02u", version / 100, version % 100);
  return text;
}

std::string SceneFileRefusal(const std::string& scenePath) {
  std::error_code failed;
  if (std::filesystem::is_directory(scenePath, failed))
    return scenePath + " is a folder; give the scene file in it";
  char magic[kvd2::kMagicSize] = {};
  std::ifstream in(scenePath, std::ios::binary);
  if (!in.read(magic, sizeof magic)) return "";
  if (std::memcmp(magic, kvd2::kModelMagic, kvd2::kMagicSize) == 0)
    return scenePath + " is a model file (.kvd), not a scene: kvdexp info and kvdexp view read it";
  if (std::memcmp(magic, kvd2::kBoneMagic, kvd2::kMagicSize) == 0)
    return scenePath + " is a bone file (.kvdbone), not a scene: kvdexp info reads it";
  return "";
}

bool OpenSession(HostSession& session, const std::string& scenePath, const scene::LoadOptions& loadOptions,
                 const std::string& pluginPath, bool meshesAhead) {
  std::string error;
  if (!session.folder.Create(&error)) {
    PrintError(error);
    return false;
  }
  const MessageSubject about{"scene", scenePath};
  if (const std::string refusal = SceneFileRefusal(scenePath); !refusal.empty()) {
    PrintError(refusal, about);
    return false;
  }
  // Texture files the scene names are read during the run, from the plug-in's folder.
  MarkRunStage(RunStage::kReading);
  session.scene = scene::LoadScene(AbsolutePath(scenePath), loadOptions, &error);
  MarkRunStage(RunStage::kPreparing);
  if (!session.scene) {
    PrintError(error.empty() ? "cannot load the scene " + scenePath : error, about);
    return false;
  }
  // A scene of lights and cameras alone gives an empty model: a warning even -q shows, which
  // says all that the loader's note on the missing meshes would.
  const SceneFacts facts = DescribeScene(*session.scene);
  const bool nothing = facts.meshes == 0 && facts.bones == 0;
  if (nothing) PrintLoudWarning(scenePath + " holds nothing to export: no mesh, no tag, no bone", about);
  // What the loader noticed but could carry on with.
  for (const std::string& warning : session.scene->warnings)
    if (!nothing || warning != "the file holds no triangle mesh to export") PrintNote(scenePath + ": " + warning, about);
  // The first meshes of an export are built on the workers while the plug-in loads and the run
  // prepares, as asking for the first of them would have them built.
  if (meshesAhead && session.scene->meshSupply) session.scene->meshSupply->StartAhead();
  if (!LoadPluginOnly(session.plugin, pluginPath)) return false;
  scene::Scene& host = *session.scene;
  host.Activate();
  // The command changes the scene no more: its nodes may evaluate ahead and keep transforms.
  host.settled = true;
  host.mainWindow = CreateMainWindow("kvdexp");
  host.errorSink = [&session](const std::string& message) {
    ++session.errorsReported;
    PrintError(message);
  };
  return true;
}

void ForwardLogToTerminal() {
  static std::string pending;
  pending.clear();
  SetEditAppendHook([](HWND edit, const char* added) {
    if (GetDlgCtrlID(edit) != IDC_LOG_EDIT) return;  // the options dialog's fields are no log
    pending += added;
    std::size_t end;
    while ((end = pending.find("\r\n")) != std::string::npos) {
      PrintLogLine(pending.substr(0, end));
      pending.erase(0, end + 2);
    }
  });
  SetConsoleSink([](const char* bytes, std::size_t count) {
    std::fwrite(bytes, 1, count, stdout);
    std::fflush(stdout);
  });
}

void StopForwardingLog() { SetEditAppendHook(nullptr); }

int RunDoExport(HostSession& session, const std::string& modelPath,
                const std::function<void(HWND)>& dialogHook) {
  SceneExport* exporter = session.plugin.CreateExporter();
  if (!exporter) {
    PrintError("the plug-in could not create an exporter", {"plug-in", ""});
    return -1;
  }
  std::string error;
  if (!session.folder.Enter(&error)) {
    PrintError(error);
    delete exporter;
    return -1;
  }
  const std::string path = AbsolutePath(modelPath);
  SetModalDialogHook(dialogHook);
  MarkRunStage(RunStage::kExporting);
  int result = exporter->DoExport(path.c_str(), nullptr, session.scene.get(), FALSE, 0);
  MarkRunStage(RunStage::kFinishing);
  SetModalDialogHook(nullptr);
  session.folder.Leave();
  delete exporter;
  return result;
}
