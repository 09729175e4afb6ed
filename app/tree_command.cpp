// `kvdexp tree`: the scene's frame rate and animation range, the node tree exactly as the options
// dialog's tree view shows it, and the file's takes, each with its range. The dialog is opened
// through the exporter and cancelled, so nothing is written.
#include <iostream>
#include <vector>

#include "app/commands.h"
#include "app/host_session.h"
#include "app/scene_facts.h"
#include "platform/automation.h"
#include "plugin/resource.h"

namespace {

void PrintSceneFacts(const SceneFacts& facts, bool rateGiven) {
  std::cout << "Frame rate: " << facts.framesPerSecond << " fps (" << FrameRateOrigin(facts, rateGiven)
            << ")\n"
            << "Animation range: frames " << facts.firstFrame << " to " << facts.lastFrame;
  if (facts.hasTakes)
    std::cout << (facts.take.empty() ? " (an unnamed take)" : " (take \"" + facts.take + "\")");
  std::cout << "\nNodes:\n";
}

}  // namespace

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
  const SceneFacts facts = DescribeScene(*session.scene);
  PrintSceneFacts(facts, load.framesPerSecondGiven);
  for (const TreeLine& line : lines)
    std::cout << std::string(2 * static_cast<std::size_t>(line.depth), ' ') << line.text << '\n';
  // The file's animations, as --take and --all-takes see them.
  if (!session.scene->takes.empty()) std::cout << "Takes:\n";
  // A take whose keys fall on another rate than the one shown is sampled at its own.
  for (const scene::Take& take : session.scene->takes) {
    std::cout << "  " << take.name << ": frames " << take.startFrame << " to " << take.endFrame;
    if (take.framesPerSecond != facts.framesPerSecond) std::cout << " at " << take.framesPerSecond << " fps";
    std::cout << '\n';
  }
  return kExitOk;
}
