/*
 * Gathers what a run says about a loaded scene by walking its nodes. DescribeScene works out the
 * frame numbers and counts the nodes by kind, and FrameRateOrigin later words the rate from those
 * facts alone. SceneInputs and MissingTextureFiles collect texture names through the same helper,
 * then keep the files that exist and those that do not. The node tests follow a chain in which
 * each derived object carries modifiers and refers to the object below it.
 */
#include "app/scene_facts.h"

#include <algorithm>
#include <filesystem>

#include "app/plugin_folder.h"

namespace {

// A bone object may sit below any number of modifiers; biped parts are bones by their controller.
bool IsBoneNode(scene::SceneNode* node) {
  for (Object* object = node->GetObjectRef(); object;) {
    if (object->ClassID() == BONE_OBJ_CLASSID) return true;
    // Leaves the loop without an answer, since a node whose object is no bone may still be one by
    // its controller.
    if (object->SuperClassID() != GEN_DERIVOB_CLASS_ID) break;
    object = static_cast<IDerivedObject*>(object)->GetObjRef();
  }
  Control* controller = node->GetTMController();
  if (!controller) return false;
  const Class_ID id = controller->ClassID();
  return id == Class_ID(BIPSLAVE_CONTROL_CLASS_ID, 0) || id == Class_ID(BIPBODY_CONTROL_CLASS_ID, 0);
}

// The object below any modifiers can become a triangle mesh: a mesh or a tag for the walk.
bool MakesMesh(scene::SceneNode* node) {
  Object* object = node->GetObjectRef();
  while (object && object->SuperClassID() == GEN_DERIVOB_CLASS_ID)
    object = static_cast<IDerivedObject*>(object)->GetObjRef();
  return object && object->CanConvertToType(Class_ID(TRIOBJ_CLASS_ID, 0));
}

// Looks through the modifiers of every derived object in the chain, as the skin need not be on the
// topmost one.
bool HasSkin(scene::SceneNode* node) {
  Object* object = node->GetObjectRef();
  while (object && object->SuperClassID() == GEN_DERIVOB_CLASS_ID) {
    auto* derived = static_cast<IDerivedObject*>(object);
    for (int i = 0; i < derived->NumModifiers(); ++i)
      if (Modifier* modifier = derived->GetModifier(i); modifier && modifier->ClassID() == SKIN_CLASSID)
        return true;
    object = derived->GetObjRef();
  }
  return false;
}

// A null material matches neither cast, so nodes without a material and empty slots add nothing.
// Names may repeat in the list; both callers drop the repeats.
void AddTextureFiles(Mtl* material, std::vector<std::string>& files) {
  if (auto* standard = dynamic_cast<scene::StandardMaterial*>(material)) {
    for (const auto& [slot, map] : standard->maps)
      if (auto* bitmap = dynamic_cast<scene::BitmapTexture*>(map); bitmap && !bitmap->fileName.empty())
        files.push_back(bitmap->fileName);
  } else if (auto* multi = dynamic_cast<scene::MultiMaterial*>(material)) {
    for (Mtl* slot : multi->slots) AddTextureFiles(slot, files);
  }
}

// The slash keeps a sibling out: "/tmp/ab/x.png" is not inside "/tmp/a". An empty folder is ruled
// out first, or every path starting with "/" would match.
bool Inside(const std::string& path, const std::string& folder) {
  return !folder.empty() && path.compare(0, folder.size() + 1, folder + "/") == 0;
}

}  // namespace

std::vector<std::string> SceneInputs(scene::Scene& scene, const std::string& scenePath) {
  std::vector<std::string> candidates = scene.inputFiles;
  for (scene::SceneNode* node : scene.AllNodes()) AddTextureFiles(node->GetMtl(), candidates);
  std::vector<std::string> inputs = {scenePath};
  // With an error code to fill, the file test does not throw; a path that cannot be examined
  // counts as no regular file and is left out.
  std::error_code failed;
  for (const std::string& file : candidates) {
    if (Inside(file, scene.embeddedImages.Path()) || !std::filesystem::is_regular_file(file, failed))
      continue;
    // Compared in the form the user sees, so two spellings that come out the same are listed once,
    // the scene file among them.
    const std::string named = AsTheUserNamesIt(file);
    if (std::find(inputs.begin(), inputs.end(), named) == inputs.end()) inputs.push_back(named);
  }
  return inputs;
}

std::vector<std::pair<std::string, std::string>> MissingTextureFiles(scene::Scene& scene,
                                                                     const std::string& scenePath) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  for (scene::SceneNode* node : scene.AllNodes()) AddTextureFiles(node->GetMtl(), files);
  // Made absolute and normalized so that it can be compared as a path with the folder of each
  // texture.
  const fs::path sceneFolder = fs::path(AbsolutePath(scenePath)).parent_path().lexically_normal();
  std::vector<std::pair<std::string, std::string>> missing;
  std::error_code failed;
  for (const std::string& file : files) {
    if (std::filesystem::exists(file, failed) ||
        std::find_if(missing.begin(), missing.end(), [&](const auto& m) { return m.first == file; }) != missing.end())
      continue;
    const fs::path path(file);
    // A texture whose own folder is the scene's needs only one place named. With the scene in /a,
    // a missing /a/wood.png gets the first text, and /b/wood.png gets "no such file, nor wood.png
    // beside the scene".
    const std::string reason = path.parent_path().lexically_normal() == sceneFolder
                                   ? "no such file beside the scene (letter case ignored)"
                                   : "no such file, nor " + path.filename().string() +
                                         " beside the scene (letter case ignored)";
    missing.emplace_back(file, reason);
  }
  return missing;
}

SceneFacts DescribeScene(scene::Scene& scene) {
  SceneFacts facts;
  // Times are in ticks, 4800 to a second: 160 ticks a frame make 30 fps, and a range from 0 to
  // 4800 ticks gives frames 0 to 30, which Frames() counts as 31.
  const int ticksPerFrame = scene.TicksPerFrame();
  facts.framesPerSecond = TIME_TICKSPERSEC / ticksPerFrame;
  facts.fileFrameRate = scene.fileFrameRate;
  facts.keyFrameRate = scene.keyFrameRate;
  facts.firstFrame = scene.animRange.Start() / ticksPerFrame;
  facts.lastFrame = scene.animRange.End() / ticksPerFrame;
  facts.hasTakes = !scene.takes.empty();
  facts.take = scene.take;
  for (scene::SceneNode* node : scene.AllNodes()) {
    // A bone that could also become a mesh counts as a bone only, while the skin count below is
    // independent of both.
    if (IsBoneNode(node))
      ++facts.bones;
    else if (MakesMesh(node))
      ++facts.meshes;
    if (HasSkin(node)) ++facts.skinnedMeshes;
  }
  return facts;
}

// The order of the tests matters: a rate given by --fps that equals the file's is still called the
// file's own. The last text is left for a file rate that was not used, such as 23, which does not
// go into 4800 evenly.
std::string FrameRateOrigin(const SceneFacts& facts, bool givenOnCommandLine) {
  if (facts.fileFrameRate == facts.framesPerSecond) return "the file's own";
  if (givenOnCommandLine) return "given by --fps";
  if (facts.keyFrameRate == facts.framesPerSecond) return "the rate the take's keys fall on";
  if (facts.fileFrameRate == 0) return "the file names none";
  return "the file's " + std::to_string(facts.fileFrameRate) + " does not divide 4800 ticks a second";
}
