#include "app/model_target.h"

#include <sys/stat.h>

#include "app/run_messages.h"
#include "format/atomic_file.h"

namespace {

// One file however it is named: through links, hard links or another spelling of the path.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {}, second {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

bool CheckModelTarget(const std::string& scenePath, const std::string& modelPath) {
  std::string reason = WriteTargetRefusal(modelPath);
  if (reason.empty() && sameFile(scenePath, modelPath)) reason = "it is the scene file being exported";
  if (reason.empty()) return true;
  PrintError("Cannot write model file " + modelPath + ": " + reason);
  return false;
}
