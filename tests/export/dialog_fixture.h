// Shared by the export run and options dialog tests: a small scene with the host's main window,
// the options dialog opened over it with a hook acting as the user, and a scoped current
// directory for the settings file.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "export/kvd_exp.h"
#include "platform/automation.h"
#include "plugin/resource.h"
#include "scene/scene.h"
#include "tests/support/export_harness.h"

namespace kvdtest {

// Runs the test's code in another current directory and comes back.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::string& path) : previous(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~CurrentDirectory() { std::filesystem::current_path(previous); }
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;

 private:
  std::filesystem::path previous;
};

// Scene Root > hero > arm > hand, Scene Root > lamp; frames 0 to 20 at 30 frames a second.
inline std::unique_ptr<scene::Scene> DialogScene() {
  auto scene = std::make_unique<scene::Scene>();
  scene->SetFrameRate(30);
  scene->SetAnimRangeFrames(0, 20);
  scene::SceneNode* hero = scene->CreateNode("hero");
  scene::SceneNode* arm = scene->CreateNode("arm", hero);
  scene->CreateNode("hand", arm);
  scene->CreateNode("lamp");
  scene->mainWindow = CreateMainWindow("host");
  scene->Activate();
  return scene;
}

// Opens the options dialog for the exporter; act plays the user and must press OK or Cancel.
inline INT_PTR RunOptionsDialog(KvdExp& exporter, const std::function<void(HWND)>& act) {
  SetModalDialogHook(act);
  INT_PTR result =
      DialogBoxParamA(PluginModule(), MAKEINTRESOURCEA(IDD_PANEL), exporter.hostInterface->GetMAXHWnd(),
                      OptionsDlgProc, reinterpret_cast<LPARAM>(&exporter));
  SetModalDialogHook(nullptr);
  return result;
}

inline std::vector<char> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::string> FolderEntries(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kvdtest
