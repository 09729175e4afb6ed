#include "app/scene_facts.h"

namespace {

// A bone object may sit below any number of modifiers; biped parts are bones by their controller.
bool IsBoneNode(scene::SceneNode* node) {
  for (Object* object = node->GetObjectRef(); object;) {
    if (object->ClassID() == BONE_OBJ_CLASSID) return true;
    if (object->SuperClassID() != GEN_DERIVOB_CLASS_ID) break;
    object = static_cast<IDerivedObject*>(object)->GetObjRef();
  }
  Control* controller = node->GetTMController();
  if (!controller) return false;
  const Class_ID id = controller->ClassID();
  return id == Class_ID(BIPSLAVE_CONTROL_CLASS_ID, 0) || id == Class_ID(BIPBODY_CONTROL_CLASS_ID, 0);
}

bool HasSkin(scene::SceneNode* node) {
  Object* object = node->GetObjectRef();
  while (object && object->SuperClassID() == GEN_DERIVOB_CLASS_ID) {
    auto* derived = static_cast<IDerivedObject*>(object);
    for (int i = 0; i < derived->NumModifiers(); ++i)
      if (Modifier* modifier = derived->GetModifier(i); modifier && modifier->ClassID() == SKIN_CLASSID) return true;
    object = derived->GetObjRef();
  }
  return false;
}

}  // namespace

SceneFacts DescribeScene(scene::Scene& scene) {
  SceneFacts facts;
  const int ticksPerFrame = scene.TicksPerFrame();
  facts.framesPerSecond = TIME_TICKSPERSEC / ticksPerFrame;
  facts.fileFrameRate = scene.fileFrameRate;
  facts.firstFrame = scene.animRange.Start() / ticksPerFrame;
  facts.lastFrame = scene.animRange.End() / ticksPerFrame;
  facts.hasTakes = !scene.takes.empty();
  facts.take = scene.take;
  for (scene::SceneNode* node : scene.AllNodes()) {
    if (IsBoneNode(node)) ++facts.bones;
    if (HasSkin(node)) ++facts.skinnedMeshes;
  }
  return facts;
}

std::string FrameRateOrigin(const SceneFacts& facts, bool givenOnCommandLine) {
  if (facts.fileFrameRate == facts.framesPerSecond) return "the file's own";
  if (givenOnCommandLine) return "given by --fps";
  if (facts.fileFrameRate == 0) return "the file names none";
  return "the file's " + std::to_string(facts.fileFrameRate) + " does not divide 4800 ticks a second";
}
