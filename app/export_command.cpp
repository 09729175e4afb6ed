// `kvdexp export`: the host's export of a scene, with the options dialog answered from the
// command line, what the run wrote summed up at the end, and its report and dependency file.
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

// The export itself; what the report and the dependency file say of it goes into run. The files
// the plug-in wrote wait in files, to be put in place with the report and the dependency file.
int Export(const ExportRequest& request, RunRecord& run, FileBatch& files) {
  if (!CheckModelTarget(request.scenePath, request.modelPath)) return kExitFailed;
  if (const std::string* bonePath = GivenPath(request.choices, IDC_BONE_PATH))
    if (!CheckBoneTarget(request.scenePath, request.modelPath, *bonePath)) return kExitFailed;
  HostSession session;
  if (!OpenSession(session, request.scenePath, request.load, request.pluginPath, true)) return kExitFailed;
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
  // No file of the run may replace one it reads, whatever name it has.
  for (const std::string& input : run.inputs)
    files.Reads(input, input == request.scenePath ? "the scene file being exported"
                                                  : "the file " + input + ", which the export reads");
  ForwardLogToTerminal();
  // The dialog is read back as OK hands it to the plug-in: the choices the run made, the bone
  // file's path, and whether the viewer is opened once the plug-in has returned. The plug-in
  // hands its files over in place of putting them in place.
  AnsweredDialog answers;
  HoldCommits(&files);
  int result = RunDoExport(session, request.modelPath, [&](HWND dialog) {
    if (!IsOptionsDialog(dialog)) return;
    MakeChoices(dialog, request.choices);
    answers = ReadAnswers(dialog);
    NameButtonsInLog(answers.ButtonNames());
    PressOkOrCancel(dialog, request.choices);
  });
  HoldCommits(nullptr);
  FlushMessages();
  if (result < 0) return kExitFailed;
  if (!request.settingsPath.empty() && !session.folder.CarryOut(request.settingsPath, &error)) {
    PrintError(error);
    return kExitFailed;
  }
  if (result == 0) return kExitCancelled;

  // The summary takes what the writers said of their files; nothing is read back.
  run.used = answers;
  run.written = FindWrittenFiles(AbsolutePath(request.modelPath), answers.Text(IDC_BONE_PATH), files);
  for (const std::string& note : RunNotes(facts, *run.used, run.written, request.load.framesPerSecondGiven))
    PrintNote(note);
  KeepUntilExit(session);
  return ErrorCount() > 0 ? kExitFailed : kExitOk;
}

bool WriteText(const std::string& path, const std::string& text, const char* what, FileBatch& files) {
  std::string error;
  if (WriteFileAtomically(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), &error,
                          &files))
    return true;
  PrintError(std::string("cannot write the ") + what + " " + error);
  return false;
}

// How a file of the run is named in a line about it.
std::string Described(const std::string& path, const ExportRequest& request, const RunRecord& run) {
  if (path == AbsolutePath(request.modelPath)) return "model file " + path;
  if (run.used && path == run.used->Text(IDC_BONE_PATH)) return "bone file " + path;
  if (path == request.reportPath) return "report " + path;
  if (path == request.depfilePath) return "dependency file " + path;
  return "texture image " + path;
}

}  // namespace

int RunExport(const ExportRequest& request, RunRecord* record) {
  const auto started = std::chrono::steady_clock::now();
  RunRecord& run = *record;
  run.scenePath = request.scenePath;
  run.modelPath = request.modelPath;
  run.load = request.load;
  // Every file of the run waits here complete, and all are put in place together at the end: a run
  // with an error writes none of them, unless --keep-going asks for the rest.
  FileBatch files;
  run.status = Export(request, run, files);
  const bool exported = run.used.has_value();
  if (run.inputs.empty()) run.inputs.push_back(request.scenePath);
  // A build system reads the dependencies of a run that wrote its model.
  if (!request.depfilePath.empty() && run.status == kExitOk &&
      !WriteText(request.depfilePath, DepfileText(run), "dependency file", files))
    run.status = kExitFailed;
  run.durationSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run.messages = RunMessages();
  if (!request.reportPath.empty()) {
    // The report's own failure cannot be in it; its status is the run's without it.
    const std::string text = ReportJson(run).dump(2) + "\n";
    if (!WriteText(request.reportPath, text, "report", files)) run.status = kExitFailed;
  }

  // A cancelled run writes its report alone.
  bool written = false;
  if (run.status == kExitOk || run.status == kExitCancelled ||
      (request.keepGoing && run.status == kExitFailed)) {
    const bool any = !files.empty();
    const std::vector<FileBatch::Failure> failures = files.Commit();
    if (any && failures.empty()) MarkFilesWritten();
    for (const FileBatch::Failure& failure : failures)
      PrintError("Cannot write " + Described(failure.path, request, run) + ": " + failure.reason);
    if (!failures.empty()) run.status = kExitFailed;
    written = failures.empty();
  } else {
    files.Drop();
  }
  if (!written && run.status == kExitFailed && exported) {
    const int errors = ErrorCount();
    PrintError("the export had " + std::to_string(errors) + (errors == 1 ? " error" : " errors") +
               ", no file written");
    return run.status;
  }
  if (!written) return run.status;
  if (CurrentVerbosity() != Verbosity::kQuiet)
    for (const WrittenFile& file : run.written) std::cout << SummaryLine(file) << '\n';
  // The viewer shows what was written; the export's files and status are settled by now.
  if (run.status == kExitOk && run.used->Checked(IDC_OPEN_VIEWER))
    ViewAfterExport(request.modelPath, run.written);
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
