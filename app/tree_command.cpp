// `kvdexp tree`: the node tree exactly as the options dialog's tree view shows it. The dialog is
// opened through the exporter and cancelled, so nothing is written. The file's takes follow, each
// with its range.
#include <iostream>
#include <vector>

#include "app/commands.h"
#include "app/host_session.h"
#include "platform/automation.h"
#include "plugin/resource.h"

int RunTreeCommand(const std::string& scenePath, const scene::LoadOptions& load,
                   const std::string& pluginPath) {
  HostSession session;
  if (!OpenSession(session, scenePath, load, pluginPath)) return kExitFailed;
  std::vector<TreeLine> lines;
  bool shown = false;
  RunDoExport(session, "tree.kvd", [&](HWND dialog) {
    if (HWND tree = GetDlgItem(dialog, IDC_NODE_TREE)) {
      lines = GetTreeViewLines(tree);
      shown = true;
    }
    ClickControl(dialog, IDCANCEL);
  });
  if (!shown) {
    PrintError("the exporter's options dialog did not open");
    return kExitFailed;
  }
  for (const TreeLine& line : lines)
    std::cout << std::string(2 * static_cast<std::size_t>(line.depth), ' ') << line.text << '\n';
  // The file's animations, as --take and --all-takes see them.
  if (!session.scene->takes.empty()) std::cout << "Takes:\n";
  for (const scene::Take& take : session.scene->takes)
    std::cout << "  " << take.name << ": frames " << take.startFrame << " to " << take.endFrame << '\n';
  return kExitOk;
}
