#include "app/dialog_choices.h"

#include <CLI/CLI.hpp>
#include <iterator>

#include "app/host_session.h"
#include "app/plugin_folder.h"
#include "platform/automation.h"
#include "plugin/resource.h"

namespace {

// A new control of the options dialog that the command line should reach needs a row here, and
// nothing else in the command.
const DialogChoice kDialogChoices[] = {
    {ChoiceKind::Checkbox, "objects", IDC_EXPORT_OBJECTS, "Export object data",
     "Write the model file: the scene's meshes and tags, and beside it a square PNG for each material's "
     "texture", "on"},
    {ChoiceKind::Checkbox, "animations", IDC_SAMPLE_ANIM, "Sample animations",
     "Sample the model's frames from --from to --to instead of the one --static-frame (needs --objects)", "off"},
    {ChoiceKind::Checkbox, "bones", IDC_EXPORT_BONES, "Export bones data",
     "Write the bone file: every bone's matrix for each frame from --bone-from to --bone-to", "off"},
    {ChoiceKind::Checkbox, "skin", IDC_EXPORT_SKIN, "Export skin data",
     "Store each vertex's skin weights in the model file (needs --objects)", "off"},
    {ChoiceKind::Checkbox, "stitch-strips", IDC_STITCH_STRIPS, "Stich strip together (PC)",
     "Hand the stripifier a minimum strip size of 1 instead of 0 (needs --objects)", "off"},
    {ChoiceKind::Checkbox, "only-selected", IDC_ONLY_SELECTED, "Only selected object",
     "Export only the host's selected nodes (see --select); bones are numbered over the whole scene", "off"},
    {ChoiceKind::Checkbox, "log-window", IDC_OPEN_LOG, "Open Log Window.",
     "Keep the export log: its warnings are printed, -v prints all of it; without it the run logs nothing",
     "on"},
    {ChoiceKind::Checkbox, "console", IDC_OPEN_CONSOLE, "Open DOS Log Window",
     "Also print the export log on standard output", "off"},
    {ChoiceKind::Checkbox, "viewer", IDC_OPEN_VIEWER, "Open 3D Viewer when finished export.",
     "After a successful export, open the viewer's window on the written model (without a display, say "
     "how to get a picture)", "off"},
    {ChoiceKind::Radio, "sample-matrix", IDC_SAMPLE_MATRIX, "Sample Matrix",
     "Store each mesh's vertices once, with one matrix per frame", "--sample-vertex"},
    {ChoiceKind::Radio, "sample-vertex", IDC_SAMPLE_VERTEX, "Sample Vertex",
     "Store all of each mesh's vertices for every frame", "this one"},
    {ChoiceKind::Frame, "from", IDC_ANIM_START_EDIT, "From", "First frame of the model file, with --animations",
     "the scene's first frame"},
    {ChoiceKind::Frame, "to", IDC_ANIM_END_EDIT, "To",
     "Last frame of the model file, inclusive, with --animations", "the scene's last frame"},
    {ChoiceKind::Frame, "static-frame", IDC_STATIC_FRAME_EDIT, "Static Frame",
     "The one frame of the model file without --animations", "the scene's first frame"},
    {ChoiceKind::Frame, "bone-from", IDC_BONE_START_EDIT, "bones From", "First frame of the bone file, with --bones",
     "the scene's first frame"},
    {ChoiceKind::Frame, "bone-to", IDC_BONE_END_EDIT, "bones To",
     "Last frame of the bone file, inclusive, with --bones", "the scene's last frame"},
    {ChoiceKind::Path, "bone-file", IDC_BONE_PATH, "bone file", "Write the bone file to PATH, with --bones",
     "MODEL with the extension .kvdbone"},
};

const char* const kHelpGroup = "Options dialog";

std::string Quoted(const std::string& text) { return '"' + text + '"'; }

// What the choice does to the output, then the dialog's control in parentheses with the default.
std::string HelpText(const DialogChoice& row, const std::string& control) {
  std::string text = std::string(row.help) + " (" + control;
  if (row.byDefault) text += std::string("; default: ") + row.byDefault;
  return text + ")";
}

std::string ControlText(HWND dialog, int id) { return GetWindowTextString(GetDlgItem(dialog, id)); }

bool Usable(HWND dialog, int id, const std::string& choice, const std::string& what) {
  HWND control = GetDlgItem(dialog, id);
  if (control && IsWindowEnabled(control)) return true;
  PrintWarning(choice + " ignored: " + what + " is greyed out in the options dialog");
  return false;
}

// A click only where it changes the control; the warning names the control by its caption.
void Click(HWND dialog, const DialogChoice& row, bool wanted, const std::string& choice) {
  if ((IsDlgButtonChecked(dialog, row.controlId) == BST_CHECKED) == wanted) return;
  if (Usable(dialog, row.controlId, choice, Quoted(ControlText(dialog, row.controlId))))
    ClickControl(dialog, row.controlId);
}

void TypeFrame(HWND dialog, const DialogChoice& row, int frame) {
  const std::string typed = std::to_string(frame);
  const std::string choice = std::string("--") + row.name + " " + typed;
  if (!Usable(dialog, row.controlId, choice, std::string("the ") + row.label + " field")) return;
  TypeText(dialog, row.controlId, typed);
  std::string shown = ControlText(dialog, row.controlId);
  if (shown != typed) {
    PrintWarning(choice + ": the " + row.label + " spinner keeps to the scene's animation range and took " +
                 shown);
  }
}

}  // namespace

std::span<const DialogChoice> DialogChoiceTable() { return kDialogChoices; }

std::size_t ChoiceRowOf(int controlId) {
  const auto table = DialogChoiceTable();
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i].controlId == controlId) return i;
  return table.size();
}

const std::string* GivenPath(const DialogChoices& choices, int controlId) {
  const std::size_t row = ChoiceRowOf(controlId);
  if (row >= choices.given.size() || !choices.given[row].path) return nullptr;
  return &*choices.given[row].path;
}

void AddDialogChoiceOptions(CLI::App* command, DialogChoices& choices) {
  std::vector<CLI::Option*> radios;
  for (std::size_t i = 0; i < std::size(kDialogChoices); ++i) {
    const DialogChoice& row = kDialogChoices[i];
    GivenChoice& given = choices.given[i];
    const std::string flag = std::string("--") + row.name;
    switch (row.kind) {
      case ChoiceKind::Checkbox: {
        CLI::Option* on = command->add_flag(flag, given.on, HelpText(row, Quoted(row.label)));
        CLI::Option* off =
            command->add_flag("--no-" + std::string(row.name), given.off, "The opposite of " + flag + " (clears " + Quoted(row.label) + ")");
        on->excludes(off);
        on->group(kHelpGroup);
        off->group(kHelpGroup);
        break;
      }
      case ChoiceKind::Radio: {
        CLI::Option* option =
            command->add_flag(flag, given.on, HelpText(row, Quoted(row.label)));
        for (CLI::Option* other : radios) option->excludes(other);
        option->group(kHelpGroup);
        radios.push_back(option);
        break;
      }
      case ChoiceKind::Frame:
        command->add_option(flag, given.frame, HelpText(row, std::string("the ") + row.label + " field"))->group(kHelpGroup);
        break;
      case ChoiceKind::Path:
        command->add_option(flag, given.path, HelpText(row, std::string("the ") + row.label + " field"))->group(kHelpGroup);
        break;
    }
  }
  command->add_flag("--cancel", choices.cancel, "Press Cancel instead of OK: nothing is written")
      ->group(kHelpGroup);
}

void ApplyChoices(HWND dialog, const DialogChoices& choices) {
  MakeChoices(dialog, choices);
  PressOkOrCancel(dialog, choices);
}

void MakeChoices(HWND dialog, const DialogChoices& choices) {
  for (std::size_t i = 0; i < std::size(kDialogChoices); ++i) {
    const DialogChoice& row = kDialogChoices[i];
    const GivenChoice& given = choices.given[i];
    const std::string flag = std::string("--") + row.name;
    switch (row.kind) {
      case ChoiceKind::Checkbox:
        if (given.on) Click(dialog, row, true, flag);
        if (given.off) Click(dialog, row, false, "--no-" + std::string(row.name));
        break;
      case ChoiceKind::Radio:
        if (given.on) Click(dialog, row, true, flag);
        break;
      case ChoiceKind::Frame:
        if (given.frame) TypeFrame(dialog, row, *given.frame);
        break;
      case ChoiceKind::Path:
        // The plug-in runs in a folder of its own: the path it is given reads from the user's.
        if (given.path && Usable(dialog, row.controlId, flag, std::string("the ") + row.label + " field"))
          TypeText(dialog, row.controlId, AbsolutePath(*given.path));
        break;
    }
  }
}

void PressOkOrCancel(HWND dialog, const DialogChoices& choices) {
  ClickControl(dialog, choices.cancel ? IDCANCEL : IDOK);
}
