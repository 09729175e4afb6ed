// `kvdexp export`: the host's export of a scene, with the options dialog answered from the
// command line.
#include "app/commands.h"
#include "app/host_session.h"
#include "plugin/resource.h"

namespace {

bool IsOptionsDialog(HWND dialog) {
  return GetDlgItem(dialog, IDC_EXPORT_OBJECTS) && GetDlgItem(dialog, IDC_NODE_TREE);
}

}  // namespace

int RunExportCommand(const ExportRequest& request) {
  HostSession session;
  if (!OpenSession(session, request.scenePath, request.load, request.pluginPath)) return kExitFailed;
  std::string error;
  if (!request.settingsPath.empty() && !session.folder.CarryIn(request.settingsPath, &error)) {
    PrintError(error);
    return kExitFailed;
  }
  ForwardLogToTerminal();
  int result = RunDoExport(session, request.modelPath, [&request](HWND dialog) {
    if (IsOptionsDialog(dialog)) ApplyChoices(dialog, request.choices);
  });
  if (result < 0) return kExitFailed;
  if (!request.settingsPath.empty() && !session.folder.CarryOut(request.settingsPath, &error)) {
    PrintError(error);
    return kExitFailed;
  }
  if (result == 0) return kExitCancelled;
  return session.errorsReported > 0 ? kExitFailed : kExitOk;
}
