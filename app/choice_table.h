// Every choice of the options dialog in one table: the control that makes it, its command-line
// name, the name the report gives it, what it does to the written files and its default. The
// command line, the clicks, the reading of the answered dialog, the report, the notes and the
// help all come from it; the dialog's own controls and the options record are the plug-in's.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "plugin/resource.h"

enum class ChoiceKind {
  Checkbox,  // --NAME checks it, --no-NAME clears it
  Radio,     // --NAME selects it; the radio buttons of the table exclude each other
  Frame,     // --NAME N types N into a spinner's field
  Path,      // --NAME FILE types FILE into a field
};

struct DialogChoice {
  ChoiceKind kind;
  const char* name;       // the command-line name, without "--"
  int controlId;          // the control clicked, typed into and read back (plugin/resource.h)
  const char* field;      // the report's name, as the options record names the field; null: none
  const char* help;       // what the choice does to the written files
  const char* byDefault;  // what the dialog shows when the choice is not given: "on" or "off" for a
                          // checkbox, "yes" for the radio button selected
};

// A new control of the options dialog that the command should reach needs a row here, and
// nothing else in the command. In the order the choices are made on the dialog: the switches
// that grey out others come first, so that what they enable can then be set.
inline constexpr DialogChoice kDialogChoices[] = {
    {ChoiceKind::Checkbox, "objects", IDC_EXPORT_OBJECTS, "exportObjects",
     "write the model file (meshes, tags) and a PNG beside it for each texture", "on"},
    {ChoiceKind::Checkbox, "animations", IDC_SAMPLE_ANIM, "sampleAnimation",
     "sample the model's frames --from to --to; off: the one --static-frame", "off"},
    {ChoiceKind::Checkbox, "bones", IDC_EXPORT_BONES, "exportBones",
     "write the bone file: each bone's matrix for the frames --bone-from to --bone-to", "off"},
    {ChoiceKind::Checkbox, "skin", IDC_EXPORT_SKIN, "exportSkin",
     "store each vertex's skin weights in the model file", "off"},
    {ChoiceKind::Checkbox, "stitch-strips", IDC_STITCH_STRIPS, "stitchStrips",
     "build the triangle strips with a minimum strip size of 1 instead of 0", "off"},
    {ChoiceKind::Checkbox, "only-selected", IDC_ONLY_SELECTED, "onlySelected",
     "export the selected nodes only (--select chooses them); bones stay numbered over the whole scene", "off"},
    {ChoiceKind::Checkbox, "log-window", IDC_OPEN_LOG, "openLogWindow",
     "keep the export log (-v prints it, its warnings are printed); off: the run logs nothing", "on"},
    {ChoiceKind::Checkbox, "console", IDC_OPEN_CONSOLE, "openConsole", "also print the export log on standard output",
     "off"},
    {ChoiceKind::Checkbox, "viewer", IDC_OPEN_VIEWER, "openViewer",
     "open the viewer on the written model once the export succeeded", "off"},
    {ChoiceKind::Radio, "sample-matrix", IDC_SAMPLE_MATRIX, "sampleMatrix",
     "store each mesh's vertices once, with one matrix a frame", nullptr},
    {ChoiceKind::Radio, "sample-vertex", IDC_SAMPLE_VERTEX, nullptr, "store each mesh's vertices for every frame",
     "yes"},
    {ChoiceKind::Frame, "from", IDC_ANIM_START_EDIT, "animStart", "first frame of the model file, with --animations",
     "the scene's first"},
    {ChoiceKind::Frame, "to", IDC_ANIM_END_EDIT, "animEnd", "last frame of the model file, with --animations",
     "the scene's last"},
    {ChoiceKind::Frame, "static-frame", IDC_STATIC_FRAME_EDIT, "staticFrame",
     "the model file's one frame, without --animations", "the scene's first"},
    {ChoiceKind::Frame, "bone-from", IDC_BONE_START_EDIT, "boneAnimStart", "first frame of the bone file",
     "the scene's first"},
    {ChoiceKind::Frame, "bone-to", IDC_BONE_END_EDIT, "boneAnimEnd", "last frame of the bone file",
     "the scene's last"},
    {ChoiceKind::Path, "bone-file", IDC_BONE_PATH, "boneFile", "write the bone file to FILE",
     "MODEL with the extension .kvdbone"},
};

inline std::span<const DialogChoice> DialogChoiceTable() { return kDialogChoices; }

// The row of the table that makes the choice on the control, or the table's size when none does.
inline std::size_t ChoiceRowOf(int controlId) {
  for (std::size_t i = 0; i < std::size(kDialogChoices); ++i)
    if (kDialogChoices[i].controlId == controlId) return i;
  return std::size(kDialogChoices);
}

// "--animations" for IDC_SAMPLE_ANIM: how the command line names the choice made on the control.
inline std::string OptionName(int controlId) {
  const std::size_t row = ChoiceRowOf(controlId);
  return row < std::size(kDialogChoices) ? std::string("--") + kDialogChoices[row].name : std::string();
}
