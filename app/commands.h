// The host application's commands; each returns the process's exit status.
#pragma once

#include <string>

#include "app/dialog_choices.h"
#include "app/run_messages.h"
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
};

int RunExportCommand(const ExportRequest& request);
int RunTreeCommand(const std::string& scenePath, const scene::LoadOptions& load,
                   const std::string& pluginPath);
int RunAboutCommand(const std::string& pluginPath);
int RunInfoCommand(const std::string& path, bool asJson);
