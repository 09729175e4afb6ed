/*
 * Loads a model for viewing: a model or bone file that cannot be read ends the load, while a
 * failed image only costs its material the picture. The scene is assigned after all reading, so a
 * refused file leaves the caller's scene untouched.
 */
#include "viewer/view_file.h"

#include <filesystem>

#include "format/kvd2_reader.h"
#include "viewer/image_file.h"

namespace viewer {

std::string BoneFileBeside(const std::string& modelPath) {
  // Only the last extension is replaced: a/walk.01.kvd gives a/walk.01.kvdbone.
  return std::filesystem::path(modelPath).replace_extension(".kvdbone").string();
}

bool LoadViewScene(const std::string& modelPath, const std::string& bonesPath, ViewScene* scene,
                   std::string* error) {
  Kvd2Model model;
  if (!ReadKvd2ModelFromPath(modelPath, &model, error)) return false;

  std::string bonePath = bonesPath;
  std::error_code failed;
  // With the error code passed, a failed probe counts as no bone file instead of throwing.
  if (bonePath.empty() && std::filesystem::is_regular_file(BoneFileBeside(modelPath), failed))
    bonePath = BoneFileBeside(modelPath);
  Kvd2BoneFile bones;
  if (!bonePath.empty() && !ReadKvd2BoneFileFromPath(bonePath, &bones, error)) return false;

  // Material images are looked for beside the model, as the export writes them.
  const std::filesystem::path folder = std::filesystem::path(modelPath).parent_path();
  std::vector<ViewImage> images(model.materials.size());
  std::vector<std::string> notes;
  for (std::size_t k = 0; k < model.materials.size(); ++k) {
    const std::string name(model.materials[k].textureFile);
    std::string reason;
    if (!name.empty() && !ReadImageFile((folder / name).string(), &images[k], &reason)) {
      // Width 0 is what makes BuildViewScene choose the checker, whatever the failed read left
      // behind.
      images[k] = ViewImage{};
      notes.push_back(reason + ": the checker is shown");
    }
  }
  *scene = BuildViewScene(model, bonePath.empty() ? nullptr : &bones, std::move(images), bonePath);
  scene->warnings.insert(scene->warnings.begin(), notes.begin(), notes.end());
  return true;
}

}  // namespace viewer
