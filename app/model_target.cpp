#include "app/model_target.h"

#include <sys/stat.h>

#include "app/run_messages.h"
#include "io/atomic_file.h"

namespace {

// One file however it is named: through links, hard links or another spelling of the path.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {}, second {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

// The plug-in checks its targets again, with the same rule and the same text (it runs without
// this command inside the modelling application); the command checks them first so that a target
// it must refuse costs no scene load. The scene file is the command's to know.
bool CheckModelTarget(const std::string& scenePath, const std::string& modelPath) {
  std::string reason = WriteTargetRefusal(modelPath);
  if (reason.empty() && sameFile(scenePath, modelPath)) reason = "it is the scene file being exported";
  if (reason.empty()) return true;
  PrintError("Cannot write model file " + modelPath + ": " + reason);
  return false;
}

bool CheckBoneTarget(const std::string& scenePath, const std::string& modelPath, const std::string& bonePath) {
  std::string reason;
  if (sameFile(scenePath, bonePath))
    reason = "it is the scene file being exported";
  else if (IsSameWriteTarget(modelPath, bonePath))
    reason = "it is the model file";
  if (reason.empty()) return true;
  PrintError("Cannot write bone file " + bonePath + ": " + reason);
  return false;
}
