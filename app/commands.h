// The host application's commands; each returns the process's exit status.
#pragma once

#include <optional>
#include <string>

#include "app/dialog_choices.h"
#include "app/run_messages.h"
#include "app/written_files.h"
#include "scene/scene_loader.h"

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // an error was reported, or the scene or plug-in could not be loaded
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 3;

struct ExportRequest {
  std::string scenePath;
  std::string modelPath;
  scene::LoadOptions load;
  DialogChoices choices;
  std::string pluginPath;
  std::string settingsPath;  // the settings file carried into the run and back; empty: none
  Verbosity verbosity = Verbosity::kNormal;
  bool allTakes = false;  // one model and bone file per animation of the scene file
  int threads = 0;  // the worker pool's threads; 0 leaves the pool's default
  std::string reportPath;   // --report: the run's JSON report; empty: none
  std::string depfilePath;  // --depfile: the files the run read, for Make and Ninja; empty: none
  bool keepGoing = false;   // --keep-going: a run with errors still writes what it could
};

struct ViewRequest {
  std::string modelPath;
  std::string bonesPath;
  std::string pngPath;
  std::string size;  // WxH; empty: 512x512 for a picture, 960x720 for the window
  std::optional<int> frame;
  std::string frames;
  int turntable = 0;
  bool wireframe = false, strips = false, showBones = false, hideTags = false;
  std::string keys, screenshot;
};

namespace CLI {
class App;
}

struct RunRecord;

int RunExportCommand(const ExportRequest& request);
// One export run of the request as it stands (no --all-takes): its files, dependency file and
// report; record receives what the report says, with the messages since BeginRunMessages.
int RunExport(const ExportRequest& request, RunRecord* record);
int RunExportEveryTake(const ExportRequest& request);
int RunTreeCommand(const std::string& scenePath, const scene::LoadOptions& load,
                   const std::string& pluginPath);
int RunAboutCommand(const std::string& pluginPath);
int RunVersionCommand(const std::string& pluginPath);
int RunInfoCommand(const std::string& path, bool asJson);
// Adds `kvdexp view` and its options to app, filling request when the command line is parsed.
CLI::App* AddViewCommand(CLI::App& app, ViewRequest& request);
int RunViewCommand(const ViewRequest& request);
// After an export with "Open 3D Viewer when finished export." checked: the viewer's window on the
// model file the run wrote (modelPath, as the command line gave it) with the bone file it wrote,
// or, without a display, one line on how to get a picture. What it meets is reported; the
// export's exit status does not depend on it.
void ViewAfterExport(const std::string& modelPath, const std::vector<WrittenFile>& written);
