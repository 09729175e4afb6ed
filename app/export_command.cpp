// `kvdexp export`: the host's export of a scene, with the options dialog answered from the
// command line, what the run wrote summed up at the end, and its report and dependency file.
#include <malloc.h>

#include <chrono>
#include <iostream>

#include "app/commands.h"
#include "app/export_child.h"
#include "app/host_session.h"
#include "app/model_target.h"
#include "app/run_notes.h"
#include "app/run_report.h"
#include "app/scene_facts.h"
#include "app/written_files.h"
#include "host/worker_pool.h"
#include "io/atomic_file.h"
#include "platform/automation.h"
#include "plugin/resource.h"

namespace {

bool IsOptionsDialog(HWND dialog) {
  return GetDlgItem(dialog, IDC_EXPORT_OBJECTS) && GetDlgItem(dialog, IDC_NODE_TREE);
}

// The export itself; what the report and the dependency file say of it goes into run.
int Export(const ExportRequest& request, RunRecord& run) {
  if (!CheckModelTarget(request.scenePath, request.modelPath)) return kExitFailed;
  if (const std::string* bonePath = GivenPath(request.choices, IDC_BONE_PATH))
    if (!CheckBoneTarget(request.scenePath, request.modelPath, *bonePath)) return kExitFailed;
  HostSession session;
  if (!OpenSession(session, request.scenePath, request.load, request.pluginPath)) return kExitFailed;
  std::string error;
  if (!request.settingsPath.empty() && !session.folder.CarryIn(request.settingsPath, &error)) {
    PrintError(error);
    return kExitFailed;
  }
  const SceneFacts facts = DescribeScene(*session.scene);
  run.framesPerSecond = facts.framesPerSecond;
  run.take = facts.take;
  run.inputs = SceneInputs(*session.scene, request.scenePath);
  for (const auto& [path, reason] : MissingTextureFiles(*session.scene, request.scenePath))
    ExplainMissingFile(path, reason);
  ForwardLogToTerminal();
  // The dialog is read back as OK hands it to the plug-in: the choices the run made, the bone
  // file's path, and whether the viewer is opened once the plug-in has returned.
  AnsweredDialog answers;
  int result = RunDoExport(session, request.modelPath, [&](HWND dialog) {
    if (!IsOptionsDialog(dialog)) return;
    MakeChoices(dialog, request.choices);
    answers = ReadAnswers(dialog);
    NameButtonsInLog(answers.ButtonNames());
    PressOkOrCancel(dialog, request.choices);
  });
  FlushMessages();
  if (result < 0) return kExitFailed;
  if (!request.settingsPath.empty() && !session.folder.CarryOut(request.settingsPath, &error)) {
    PrintError(error);
    return kExitFailed;
  }
  if (result == 0) return kExitCancelled;
  if (ErrorCount() == 0) MarkFilesWritten();

  // What the export held goes back to the system before the written files are read back for
  // the summary, so that the reading does not add to the run's peak.
  malloc_trim(0);
  run.used = answers;
  run.written = FindWrittenFiles(AbsolutePath(request.modelPath), answers.Text(IDC_BONE_PATH),
                                 session.folder.CreatedAt(), &error);
  if (!error.empty()) PrintError(error);
  for (const std::string& note : RunNotes(facts, *run.used, run.written, request.load.framesPerSecondGiven))
    PrintNote(note);
  if (CurrentVerbosity() != Verbosity::kQuiet)
    for (const WrittenFile& file : run.written) std::cout << SummaryLine(file) << '\n';
  const int status = ErrorCount() > 0 ? kExitFailed : kExitOk;
  // The viewer shows what was written; the export's files and status are settled by now.
  if (status == kExitOk && answers.Checked(IDC_OPEN_VIEWER)) ViewAfterExport(request.modelPath, run.written);
  return status;
}

bool WriteText(const std::string& path, const std::string& text, const char* what) {
  std::string error;
  if (WriteFileAtomically(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), &error))
    return true;
  PrintError(std::string("cannot write the ") + what + " " + error);
  return false;
}

}  // namespace

int RunExport(const ExportRequest& request, RunRecord* record) {
  const auto started = std::chrono::steady_clock::now();
  RunRecord& run = *record;
  run.scenePath = request.scenePath;
  run.modelPath = request.modelPath;
  run.load = request.load;
  run.status = Export(request, run);
  if (run.inputs.empty()) run.inputs.push_back(request.scenePath);
  // A build system reads the dependencies of a run that wrote its model.
  if (!request.depfilePath.empty() && run.status == kExitOk &&
      !WriteText(request.depfilePath, DepfileText(run), "dependency file"))
    run.status = kExitFailed;
  run.durationSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run.messages = RunMessages();
  if (!request.reportPath.empty()) {
    // The report's own failure cannot be in it; its status is the run's without it.
    const std::string text = ReportJson(run).dump(2) + "\n";
    if (!WriteText(request.reportPath, text, "report")) run.status = kExitFailed;
  }
  return run.status;
}

int RunExportCommand(const ExportRequest& given) {
  SetVerbosity(given.verbosity);
  if (given.threads > 0) workers::SetThreadCount(given.threads);
  ExportRequest request = given;
  // Naming the nodes to select is asking for the selection.
  std::optional<bool>& onlySelected = request.choices.given[ChoiceRowOf(IDC_ONLY_SELECTED)].checked;
  if (!request.load.select.empty()) {
    if (onlySelected == false) {
      PrintError("--select and " + std::string("--no-") + DialogChoiceTable()[ChoiceRowOf(IDC_ONLY_SELECTED)].name +
                 " contradict each other");
      return kExitUsage;
    }
    onlySelected = true;
  }
  if (request.allTakes) return RunExportEveryTake(request);
  BeginRunMessages();
  RunRecord run;
  return RunExport(request, &run);
}
