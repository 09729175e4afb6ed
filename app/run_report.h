// What a build system keeps of an export: the run's report (--report FILE.json: the choices the
// run made, every file written with its size and counts, every warning and error, the exit
// status) and its dependency file (--depfile FILE: in Make's syntax, which Ninja reads too, the
// model file depends on every file the run read).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dialog_choices.h"
#include "app/run_messages.h"
#include "app/written_files.h"
#include "scene/scene_loader.h"

struct RunRecord {
  std::string scenePath, modelPath;  // as the user gave them
  scene::LoadOptions load;
  int framesPerSecond = 0;            // the rate the scene was sampled at; 0 when it was not loaded
  std::string take;
  std::optional<AnsweredDialog> used;  // the confirmed dialog's choices; none without OK
  std::vector<WrittenFile> written;
  std::vector<std::string> inputs;  // every file read, the scene first
  int status = 0;
  double durationSeconds = 0;  // from the start of the run to its report
  std::vector<RunMessage> messages;  // what the run said, in order
};

nlohmann::ordered_json ReportJson(const RunRecord& run);
// The report of an --all-takes run: every take with its report's path (empty for a take not
// exported, as after a failed one) and its run.
struct TakeRun {
  std::string take;
  std::string modelPath;
  std::string reportPath;
  std::optional<RunRecord> run;
};
nlohmann::ordered_json AllTakesReportJson(const std::string& scenePath, const std::string& modelPath,
                                          const std::vector<TakeRun>& takes, int status, double durationSeconds);
// "out.kvd: scene.fbx textures/wood.png\n", with the characters Make and Ninja treat specially
// escaped.
std::string DepfileText(const RunRecord& run);
