/*
 * Turns the scene's facts, the dialog's answers and the list of written files into finished
 * sentences for the user. RunNotes tests one condition after another and appends a text for each
 * that holds, so the order of the tests is the order of the notes, and a run with nothing to
 * remark gives an empty list. The helpers before it count, join and look up; nothing is printed or
 * kept here.
 */
#include "app/run_notes.h"

#include <algorithm>

namespace {

// Only 1 takes the singular, so 0 reads as a plural. A word that does not change is passed twice.
std::string Counted(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "a", "a and b", "a, b and c"
std::string Listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

// The result points into the caller's vector and is good only while that vector stays unchanged;
// null means no file of the kind was written.
const WrittenFile* Find(const std::vector<WrittenFile>& written, WrittenFile::Kind kind) {
  for (const WrittenFile& file : written)
    if (file.kind == kind) return &file;
  return nullptr;
}

// Each entry in held has its option in choices, so the number of choices also decides between
// "exports" and "export". A scene of 31 frames at 30 fps with 2 bones, neither exported, gives
// "the scene has 31 frames at 30 fps and 2 bones;" and then both options.
std::string NotExported(const SceneFacts& scene, const AnsweredDialog& used) {
  std::vector<std::string> held, choices;
  const bool objects = used.Checked(IDC_EXPORT_OBJECTS);
  // Frames() counts both ends of the range, so a still scene has 1 and is not mentioned.
  if (scene.Frames() > 1 && objects && !used.Checked(IDC_SAMPLE_ANIM)) {
    held.push_back(Counted(scene.Frames(), "frame", "frames") + " at " +
                   std::to_string(scene.framesPerSecond) + " fps");
    choices.push_back(OptionName(IDC_SAMPLE_ANIM));
  }
  if (scene.bones > 0 && !used.Checked(IDC_EXPORT_BONES)) {
    held.push_back(Counted(scene.bones, "bone", "bones"));
    choices.push_back(OptionName(IDC_EXPORT_BONES));
  }
  if (scene.skinnedMeshes > 0 && objects && !used.Checked(IDC_EXPORT_SKIN)) {
    held.push_back("skin weights on " + Counted(scene.skinnedMeshes, "mesh", "meshes"));
    choices.push_back(OptionName(IDC_EXPORT_SKIN));
  }
  if (held.empty()) return "";
  std::string choiceText;
  for (const std::string& choice : choices) choiceText += (choiceText.empty() ? "" : " ") + choice;
  return "the scene has " + Listed(held) + "; " + choiceText +
         (choices.size() == 1 ? " exports them" : " export them");
}

}  // namespace

std::vector<std::string> RunNotes(const SceneFacts& scene, const AnsweredDialog& used,
                                  const std::vector<WrittenFile>& written, bool framesPerSecondGiven) {
  std::vector<std::string> notes;
  if (std::string text = NotExported(scene, used); !text.empty()) notes.push_back(text);

  const WrittenFile* model = Find(written, WrittenFile::kModel);
  const WrittenFile* bones = Find(written, WrittenFile::kBones);
  const int boneFirst = used.Frame(IDC_BONE_START_EDIT), boneLast = used.Frame(IDC_BONE_END_EDIT);
  if (model && bones && (boneFirst != used.ModelFirstFrame() || boneLast != used.ModelLastFrame())) {
    notes.push_back("the bone file holds frames " + std::to_string(boneFirst) + " to " +
                    std::to_string(boneLast) + ", the model file frames " +
                    std::to_string(used.ModelFirstFrame()) + " to " + std::to_string(used.ModelLastFrame()) +
                    " (" + OptionName(IDC_BONE_START_EDIT) + " and " + OptionName(IDC_BONE_END_EDIT) +
                    " choose the bones' range)");
  }
  // Key 0 is no texture: the engine draws the mesh in its vertex colours alone. An artist who
  // painted a mesh and gave it a plain material meant that, or forgot an image.
  if (model && !model->untextured.empty()) {
    // At most five names are spelled out: seven meshes give five names "and 2 more", while exactly
    // five are listed without a tail.
    const std::size_t count = model->untextured.size(), shown = std::min<std::size_t>(count, 5);
    std::vector<std::string> names(model->untextured.begin(), model->untextured.begin() + shown);
    if (count > shown) names.push_back(Counted(static_cast<int>(count - shown), "more", "more"));
    const bool one = count == 1;
    notes.push_back(Listed(names) + (one ? " has" : " have") +
                    " a material that names no texture image and " + (one ? "gets" : "get") +
                    " material key 0: the engine draws " + (one ? "it" : "them") +
                    " in vertex colours alone, white where none are painted");
  }
  // The two notes exclude each other: the first needs the bones choice on, the second needs it
  // off.
  if (used.Checked(IDC_EXPORT_BONES) && !bones && scene.bones == 0)
    notes.push_back("the scene holds no bones: no bone file written");
  else if (model && model->skin && !bones && !used.Checked(IDC_EXPORT_BONES) && scene.bones > 0)
    notes.push_back("the model file holds skin weights, but no bone file was written; " +
                    OptionName(IDC_EXPORT_BONES) + " writes it");

  // A file that names no rate has 0 here, which differs from the sampled rate and so brings the
  // note too.
  if (!framesPerSecondGiven && scene.Frames() > 1 && scene.fileFrameRate != scene.framesPerSecond) {
    notes.push_back("sampled at " + std::to_string(scene.framesPerSecond) + " fps (" +
                    FrameRateOrigin(scene, false) + "); --fps chooses another rate");
  }
  return notes;
}
