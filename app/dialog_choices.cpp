#include "app/dialog_choices.h"

#include "app/host_session.h"
#include "platform/automation.h"
#include "plugin/resource.h"

namespace {

std::string ControlText(HWND dialog, int id) { return GetWindowTextString(GetDlgItem(dialog, id)); }

// A control's caption in quotes, as the warnings name it.
std::string QuotedText(HWND dialog, int id) {
  std::string quoted(1, '"');
  quoted.append(ControlText(dialog, id)).push_back('"');
  return quoted;
}

bool Usable(HWND dialog, int id, const std::string& choice, const std::string& what) {
  HWND control = GetDlgItem(dialog, id);
  if (control && IsWindowEnabled(control)) return true;
  PrintWarning(choice + " ignored: " + what + " is greyed out in the options dialog");
  return false;
}

void SetCheckbox(HWND dialog, int id, const std::optional<bool>& wanted, const char* name) {
  if (!wanted) return;
  bool checked = IsDlgButtonChecked(dialog, id) == BST_CHECKED;
  if (checked == *wanted) return;
  std::string choice = std::string(*wanted ? "--" : "--no-") + name;
  if (Usable(dialog, id, choice, QuotedText(dialog, id))) ClickControl(dialog, id);
}

void TypeFrame(HWND dialog, int editId, const std::optional<int>& frame, const char* name,
               const char* field) {
  if (!frame) return;
  std::string choice = std::string("--") + name + " " + std::to_string(*frame);
  if (!Usable(dialog, editId, choice, std::string("the ") + field + " field")) return;
  TypeText(dialog, editId, std::to_string(*frame));
  std::string shown = ControlText(dialog, editId);
  if (shown != std::to_string(*frame)) {
    PrintWarning(choice + ": the " + field + " spinner keeps to the scene's animation range and took " +
                 shown);
  }
}

}  // namespace

void ApplyChoices(HWND dialog, const DialogChoices& choices) {
  // The switches that grey out others come first, so that what they enable can then be set.
  SetCheckbox(dialog, IDC_EXPORT_OBJECTS, choices.objects, "objects");
  SetCheckbox(dialog, IDC_SAMPLE_ANIM, choices.animations, "animations");
  SetCheckbox(dialog, IDC_EXPORT_BONES, choices.bones, "bones");
  SetCheckbox(dialog, IDC_EXPORT_SKIN, choices.skin, "skin");
  SetCheckbox(dialog, IDC_STITCH_STRIPS, choices.stitchStrips, "stitch-strips");
  SetCheckbox(dialog, IDC_ONLY_SELECTED, choices.onlySelected, "only-selected");
  SetCheckbox(dialog, IDC_OPEN_LOG, choices.logWindow, "log-window");
  SetCheckbox(dialog, IDC_OPEN_CONSOLE, choices.console, "console");
  SetCheckbox(dialog, IDC_OPEN_VIEWER, choices.viewer, "viewer");
  if (choices.sampleMatrix) {
    int id = *choices.sampleMatrix ? IDC_SAMPLE_MATRIX : IDC_SAMPLE_VERTEX;
    const char* choice = *choices.sampleMatrix ? "--sample-matrix" : "--sample-vertex";
    if (IsDlgButtonChecked(dialog, id) != BST_CHECKED && Usable(dialog, id, choice, QuotedText(dialog, id))) {
      ClickControl(dialog, id);
    }
  }

  TypeFrame(dialog, IDC_ANIM_START_EDIT, choices.from, "from", "From");
  TypeFrame(dialog, IDC_ANIM_END_EDIT, choices.to, "to", "To");
  TypeFrame(dialog, IDC_STATIC_FRAME_EDIT, choices.staticFrame, "static-frame", "Static Frame");
  TypeFrame(dialog, IDC_BONE_START_EDIT, choices.boneFrom, "bone-from", "bones From");
  TypeFrame(dialog, IDC_BONE_END_EDIT, choices.boneTo, "bone-to", "bones To");
  if (choices.boneFile && Usable(dialog, IDC_BONE_PATH, "--bone-file", "the bone file field")) {
    TypeText(dialog, IDC_BONE_PATH, *choices.boneFile);
  }

  ClickControl(dialog, choices.cancel ? IDCANCEL : IDOK);
}
