// `kvdexp export`: the host's export of a scene, with the options dialog answered from the
// command line, and what the run wrote summed up at the end.
#include <algorithm>
#include <cstring>
#include <iostream>

#include "app/commands.h"
#include "app/host_session.h"
#include "app/model_target.h"
#include "app/run_notes.h"
#include "app/scene_facts.h"
#include "app/written_files.h"
#include "platform/automation.h"
#include "host/worker_pool.h"
#include "plugin/resource.h"

namespace {

bool IsOptionsDialog(HWND dialog) {
  return GetDlgItem(dialog, IDC_EXPORT_OBJECTS) && GetDlgItem(dialog, IDC_NODE_TREE);
}

// The options record the confirmed dialog saved: the choices the run actually made.
ExportOptions ChoicesUsed(const PluginFolder& folder) {
  ExportOptions used;
  if (std::optional<std::vector<std::uint8_t>> saved = folder.SavedSettings())
    std::memcpy(&used, saved->data(), std::min(saved->size(), sizeof used));
  return used;
}

}  // namespace

int RunExportCommand(const ExportRequest& request) {
  if (request.threads > 0) workers::SetThreadCount(request.threads);
  if (request.allTakes) return RunExportEveryTake(request);
  SetVerbosity(request.verbosity);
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
  ForwardLogToTerminal();
  // The bone file goes where the dialog's field says at OK; the viewer is opened once the
  // plug-in has returned.
  std::string bonePath;
  bool openViewer = false;
  int result = RunDoExport(session, request.modelPath, [&](HWND dialog) {
    if (!IsOptionsDialog(dialog)) return;
    MakeChoices(dialog, request.choices);
    bonePath = GetWindowTextString(GetDlgItem(dialog, IDC_BONE_PATH));
    openViewer = IsDlgButtonChecked(dialog, IDC_OPEN_VIEWER) == BST_CHECKED;
    PressOkOrCancel(dialog, request.choices);
  });
  FlushMessages();
  if (result < 0) return kExitFailed;
  if (!request.settingsPath.empty() && !session.folder.CarryOut(request.settingsPath, &error)) {
    PrintError(error);
    return kExitFailed;
  }
  if (result == 0) return kExitCancelled;

  const std::vector<WrittenFile> written =
      FindWrittenFiles(AbsolutePath(request.modelPath), bonePath, session.folder.CreatedAt(), &error);
  if (!error.empty()) PrintError(error);
  const ExportOptions used = ChoicesUsed(session.folder);
  for (const std::string& note : RunNotes(facts, used, written, request.load.framesPerSecondGiven)) PrintNote(note);
  if (CurrentVerbosity() != Verbosity::kQuiet)
    for (const WrittenFile& file : written) std::cout << SummaryLine(file) << '\n';
  const int status = ErrorCount() > 0 ? kExitFailed : kExitOk;
  // The viewer shows what was written; the export's files and status are settled by now.
  if (status == kExitOk && openViewer) ViewAfterExport(request.modelPath, written);
  return status;
}
