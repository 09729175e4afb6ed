// One export per take (see take_exports.h): the takes are read from the scene file once, then
// each is exported by the export command as if --take had named it.
#include "app/take_exports.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <set>

#include "app/commands.h"
#include "app/export_child.h"
#include "app/host_session.h"
#include "app/run_report.h"
#include "io/atomic_file.h"
#include "plugin/resource.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLongestTakeName = 100;  // leaves room for the model's own name in 255 bytes

std::string CleanTakeName(const std::string& name) {
  std::string clean;
  for (unsigned char c : name) {
    const bool kept = (c < 0x80 && std::isalnum(c)) || c == '-' || c == '.';
    if (kept)
      clean += static_cast<char>(c);
    else if (clean.empty() || clean.back() != '_')
      clean += '_';
  }
  // No hidden files, no names that end in a dot (refused by some file systems).
  const std::size_t first = clean.find_first_not_of("_.");
  if (first == std::string::npos) return "take";
  clean = clean.substr(first, clean.find_last_not_of("_.") - first + 1);
  if (clean.size() > kLongestTakeName) clean.resize(kLongestTakeName);
  return clean;
}

std::string Lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::vector<std::string> TakeFilePaths(const std::string& path, const std::vector<scene::Take>& takes) {
  const fs::path target(path);
  const std::string stem = target.stem().string(), extension = target.extension().string();
  std::set<std::string> used;
  std::vector<std::string> paths;
  for (const scene::Take& take : takes) {
    const std::string clean = CleanTakeName(take.name);
    std::string name = clean;
    for (int n = 2; !used.insert(Lowered(name)).second; ++n) name = clean + "_" + std::to_string(n);
    paths.push_back((target.parent_path() / (stem + "_" + name + extension)).string());
  }
  return paths;
}

int RunExportEveryTake(const ExportRequest& request) {
  const auto started = std::chrono::steady_clock::now();
  const MessageSubject about{"scene", request.scenePath};
  std::string error;
  if (const std::string refusal = SceneFileRefusal(request.scenePath); !refusal.empty()) error = refusal;
  MarkRunStage(RunStage::kReading);
  std::unique_ptr<scene::Scene> scene = error.empty() ? scene::LoadScene(request.scenePath, request.load, &error) : nullptr;
  MarkRunStage(RunStage::kPreparing);
  if (!scene) {
    PrintError(error.empty() ? "cannot load the scene " + request.scenePath : error, about);
    return kExitFailed;
  }
  const std::vector<scene::Take> takes = scene->takes;
  scene.reset();
  if (takes.empty()) {
    // A pipeline applies one rule to every asset: a file without animation is its one model.
    ExportRequest one = request;
    one.allTakes = false;
    BeginRunMessages();
    PrintNote(request.scenePath + ": --all-takes: the file has no animation, so its one model is written to " +
                  request.modelPath,
              about);
    RunRecord run;
    return RunExport(one, &run);
  }
  const std::vector<std::string> models = TakeFilePaths(request.modelPath, takes);
  // A bone file typed into the dialog is made one per take the same way.
  const std::size_t boneRow = ChoiceRowOf(IDC_BONE_PATH);
  std::vector<std::string> bones;
  if (const std::string* bonePath = GivenPath(request.choices, IDC_BONE_PATH))
    bones = TakeFilePaths(*bonePath, takes);
  // So are the report and the dependency file: each take is a run of its own with its own files,
  // and the report asked for lists every take.
  std::vector<std::string> reports, depfiles;
  if (!request.reportPath.empty()) reports = TakeFilePaths(request.reportPath, takes);
  if (!request.depfilePath.empty()) depfiles = TakeFilePaths(request.depfilePath, takes);
  std::vector<TakeRun> runs;
  int status = kExitOk;
  for (std::size_t i = 0; i < takes.size(); ++i) {
    runs.push_back({takes[i].name, models[i], reports.empty() ? "" : reports[i], std::nullopt});
    // What went wrong is told; the takes after it are not exported.
    if (status != kExitOk) continue;
    ExportRequest one = request;
    if (!reports.empty()) one.reportPath = reports[i];
    if (!depfiles.empty()) one.depfilePath = depfiles[i];
    one.allTakes = false;
    one.load.take.clear();
    one.load.takeIndex = static_cast<int>(i);
    one.modelPath = models[i];
    if (!bones.empty()) one.choices.given[boneRow].path = bones[i];
    runs.back().run.emplace();
    BeginRunMessages();
    status = RunExport(one, &*runs.back().run);
  }
  if (!request.reportPath.empty()) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string text =
        AllTakesReportJson(request.scenePath, request.modelPath, runs, status, seconds).dump(2) + "\n";
    std::string failed;
    if (!WriteFileAtomically(request.reportPath, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                             &failed)) {
      PrintError("cannot write the report " + failed);
      if (status == kExitOk) status = kExitFailed;
    }
  }
  return status;
}
