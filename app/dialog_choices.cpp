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
     "walk the scene and write the model file"},
    {ChoiceKind::Checkbox, "animations", IDC_SAMPLE_ANIM, "Sample animations",
     "sample --from to --to instead of one --static-frame (needs --objects)"},
    {ChoiceKind::Checkbox, "bones", IDC_EXPORT_BONES, "Export bones data",
     "capture the bones and write the bone file"},
    {ChoiceKind::Checkbox, "skin", IDC_EXPORT_SKIN, "Export skin data",
     "skin weights of meshes (needs --objects)"},
    {ChoiceKind::Checkbox, "stitch-strips", IDC_STITCH_STRIPS, "Stich strip together (PC)",
     "the stripifier's minimum strip size 1 instead of 0 (needs --objects)"},
    {ChoiceKind::Checkbox, "only-selected", IDC_ONLY_SELECTED, "Only selected object",
     "only the host's selected nodes are exported (see --select); bones are numbered over the whole scene"},
    {ChoiceKind::Checkbox, "log-window", IDC_OPEN_LOG, "Open Log Window.", "the log's lines go to stderr"},
    {ChoiceKind::Checkbox, "console", IDC_OPEN_CONSOLE, "Open DOS Log Window",
     "the log's lines also go to stdout"},
    {ChoiceKind::Checkbox, "viewer", IDC_OPEN_VIEWER, "Open 3D Viewer when finished export.",
     "after a successful export, the viewer's window on the written model (without a display, how to "
     "get a picture)"},
    {ChoiceKind::Radio, "sample-matrix", IDC_SAMPLE_MATRIX, "Sample Matrix",
     "meshes stored once with a matrix per frame"},
    {ChoiceKind::Radio, "sample-vertex", IDC_SAMPLE_VERTEX, "Sample Vertex", "all vertices stored per frame"},
    {ChoiceKind::Frame, "from", IDC_ANIM_START_EDIT, "From", "From of the sampled range (with --animations)"},
    {ChoiceKind::Frame, "to", IDC_ANIM_END_EDIT, "To",
     "To of the sampled range, inclusive (with --animations)"},
    {ChoiceKind::Frame, "static-frame", IDC_STATIC_FRAME_EDIT, "Static Frame",
     "the one frame sampled without --animations"},
    {ChoiceKind::Frame, "bone-from", IDC_BONE_START_EDIT, "bones From",
     "From of the bone range (with --bones)"},
    {ChoiceKind::Frame, "bone-to", IDC_BONE_END_EDIT, "bones To",
     "To of the bone range, inclusive (with --bones)"},
    {ChoiceKind::Path, "bone-file", IDC_BONE_PATH, "bone file",
     "the bone file (default: MODEL with the extension .kvdbone)"},
};

const char* const kHelpGroup = "Options dialog";

std::string Quoted(const std::string& text) { return '"' + text + '"'; }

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
        CLI::Option* on = command->add_flag(flag, given.on, "Check " + Quoted(row.label) + ": " + row.help);
        CLI::Option* off =
            command->add_flag("--no-" + std::string(row.name), given.off, "Clear " + Quoted(row.label));
        on->excludes(off);
        on->group(kHelpGroup);
        off->group(kHelpGroup);
        break;
      }
      case ChoiceKind::Radio: {
        CLI::Option* option =
            command->add_flag(flag, given.on, "Select " + Quoted(row.label) + ": " + row.help);
        for (CLI::Option* other : radios) option->excludes(other);
        option->group(kHelpGroup);
        radios.push_back(option);
        break;
      }
      case ChoiceKind::Frame:
        command->add_option(flag, given.frame, std::string("Type N as ") + row.help)->group(kHelpGroup);
        break;
      case ChoiceKind::Path:
        command->add_option(flag, given.path, std::string("Type PATH as ") + row.help)->group(kHelpGroup);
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
