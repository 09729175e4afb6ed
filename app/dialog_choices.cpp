/*
 * Turns the choice table into command-line options, then plays the parsed choices onto the open
 * options dialog and reads the dialog back. The table's row index ties it together: parsing fills
 * one GivenChoice per row, MakeChoices walks the same rows to click and type, and ReadAnswers
 * stores one Answer per row. Options must be registered and parsed before MakeChoices runs, and
 * the dialog must still exist when its controls are read. A choice the dialog refuses or alters
 * ends in a warning, not a failure.
 */
#include "app/dialog_choices.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <iterator>

#include "app/plugin_folder.h"
#include "app/run_messages.h"
#include "platform/automation.h"

namespace {

const char* const kHelpGroup = "Options dialog";

std::string Quoted(const std::string& text) { return '"' + text + '"'; }

// What the choice does to the files, then its default.
std::string HelpText(const DialogChoice& row) {
  std::string text = row.help;
  // For a radio button byDefault serves only as a mark: "yes" prints as "(default)", never as its
  // own text.
  if (row.kind == ChoiceKind::Radio) return row.byDefault ? text + " (default)" : text;
  if (row.byDefault) text += std::string(" (default: ") + row.byDefault + ")";
  return text;
}

std::string ControlText(HWND dialog, int id) { return GetWindowTextString(GetDlgItem(dialog, id)); }

// A control that the dialog lacks is treated like a disabled one: warning, and false so that the
// caller leaves it alone.
bool Usable(HWND dialog, int id, const std::string& choice, const std::string& what) {
  HWND control = GetDlgItem(dialog, id);
  if (control && IsWindowEnabled(control)) return true;
  PrintWarning(choice + " ignored: " + what + " is greyed out in the options dialog");
  return false;
}

// A click only where it changes the control; the warning names the control by its caption.
void Click(HWND dialog, const DialogChoice& row, bool wanted, const std::string& choice) {
  // Clicking a checkbox toggles it, so a choice already in force must not be clicked. Returning
  // here also means that no warning appears for a greyed control that already has the wanted
  // state.
  if ((IsDlgButtonChecked(dialog, row.controlId) == BST_CHECKED) == wanted) return;
  if (Usable(dialog, row.controlId, choice, Quoted(ControlText(dialog, row.controlId))))
    ClickControl(dialog, row.controlId);
}

void TypeFrame(HWND dialog, const DialogChoice& row, int frame) {
  const std::string typed = std::to_string(frame);
  const std::string choice = std::string("--") + row.name + " " + typed;
  if (!Usable(dialog, row.controlId, choice, "its field")) return;
  TypeText(dialog, row.controlId, typed);
  // The field is read back because the dialog may change what was typed: if 500 is typed and the
  // field then shows 100, the warning reports 100.
  std::string shown = ControlText(dialog, row.controlId);
  if (shown != typed)
    PrintWarning(choice + ": the spinner keeps to the scene's animation range and took " + shown);
}

// Reads the leading digits only: "12 f" gives 12, while an empty or non-numeric text leaves 0.
int FrameShown(HWND dialog, int id) {
  const std::string text = ControlText(dialog, id);
  int frame = 0;
  std::from_chars(text.data(), text.data() + text.size(), frame);
  return frame;
}

}  // namespace

// The pointer leads into choices, so it lasts only while that object and its path stay unchanged.
// A control without a row gets the table's size as its index, which the bounds test turns into
// nullptr.
const std::string* GivenPath(const DialogChoices& choices, int controlId) {
  const std::size_t row = ChoiceRowOf(controlId);
  if (row >= choices.given.size() || !choices.given[row].path) return nullptr;
  return &*choices.given[row].path;
}

// The options keep references to elements of choices.given, so choices must outlive the parsing
// and the vector must not be resized in between.
void AddDialogChoiceOptions(CLI::App* command, DialogChoices& choices) {
  std::vector<CLI::Option*> radios;
  for (std::size_t i = 0; i < std::size(kDialogChoices); ++i) {
    const DialogChoice& row = kDialogChoices[i];
    GivenChoice& given = choices.given[i];
    const std::string flag = std::string("--") + row.name;
    CLI::Option* option = nullptr;
    switch (row.kind) {
      case ChoiceKind::Checkbox:
        // One option of two names, each occurrence a vote; both ways at once is a mistake.
        option = command->add_flag_callback(
            flag + ",!--no-" + row.name, [] {}, HelpText(row));
        // The value is "true" for --skin and "false" for --no-skin, so giving both stores the
        // first and throws at the second. The names are captured by copy because the loop's
        // strings are gone when parsing happens.
        option->each([&given, flag, name = std::string(row.name)](const std::string& value) {
          const bool checked = value == "true";
          if (given.checked && *given.checked != checked)
            throw CLI::ValidationError(flag + " and --no-" + name + " contradict each other");
          given.checked = checked;
        });
        break;
      case ChoiceKind::Radio:
        option = command->add_flag_callback(
            flag, [&given] { given.checked = true; }, HelpText(row));
        // Excluding the earlier radio options is enough, since CLI11 records an exclusion on both
        // options.
        for (CLI::Option* other : radios) option->excludes(other);
        radios.push_back(option);
        break;
      case ChoiceKind::Frame:
        option = command->add_option(flag, given.frame, HelpText(row))->option_text("N");
        break;
      case ChoiceKind::Path:
        option = command->add_option(flag, given.path, HelpText(row))->option_text("FILE");
        break;
    }
    option->group(kHelpGroup);
  }
  command->add_flag("--cancel", choices.cancel, "press Cancel instead of OK: nothing is written")
      ->group(kHelpGroup);
}

// Rows are applied in table order, and each control's enabled state is checked at its turn, so an
// earlier click decides whether a later field can be typed into.
void MakeChoices(HWND dialog, const DialogChoices& choices) {
  for (std::size_t i = 0; i < std::size(kDialogChoices); ++i) {
    const DialogChoice& row = kDialogChoices[i];
    const GivenChoice& given = choices.given[i];
    const std::string flag = std::string("--") + row.name;
    switch (row.kind) {
      case ChoiceKind::Checkbox:
        // The outer test asks whether the choice was given at all; a given false still has to
        // clear the box.
        if (given.checked)
          Click(dialog, row, *given.checked, *given.checked ? flag : "--no-" + std::string(row.name));
        break;
      case ChoiceKind::Radio:
        if (given.checked) Click(dialog, row, true, flag);
        break;
      case ChoiceKind::Frame:
        if (given.frame) TypeFrame(dialog, row, *given.frame);
        break;
      case ChoiceKind::Path:
        // The plug-in runs in a folder of its own: the path it is given reads from the user's.
        if (given.path && Usable(dialog, row.controlId, flag, "its field"))
          TypeText(dialog, row.controlId, AbsolutePath(*given.path));
        break;
    }
  }
}

void PressOkOrCancel(HWND dialog, const DialogChoices& choices) {
  ClickControl(dialog, choices.cancel ? IDCANCEL : IDOK);
}

AnsweredDialog ReadAnswers(HWND dialog) {
  AnsweredDialog answers;
  for (const DialogChoice& row : kDialogChoices) {
    AnsweredDialog::Answer answer;
    switch (row.kind) {
      case ChoiceKind::Checkbox:
      case ChoiceKind::Radio:
        answer.checked = IsDlgButtonChecked(dialog, row.controlId) == BST_CHECKED;
        answer.text = ControlText(dialog, row.controlId);
        break;
      case ChoiceKind::Frame:
        answer.frame = FrameShown(dialog, row.controlId);
        break;
      case ChoiceKind::Path:
        answer.text = ControlText(dialog, row.controlId);
        break;
    }
    // Every row gets an answer, whatever its kind, so that ChoiceRowOf indexes rows correctly.
    // Members that do not belong to the kind keep their defaults.
    answers.rows.push_back(answer);
  }
  return answers;
}

std::vector<std::pair<std::string, std::string>> AnsweredDialog::ButtonNames() const {
  std::vector<std::pair<std::string, std::string>> names;
  // Bounding by both sizes makes a dialog that was never read yield an empty list.
  for (std::size_t i = 0; i < rows.size() && i < std::size(kDialogChoices); ++i) {
    const ChoiceKind kind = kDialogChoices[i].kind;
    if ((kind == ChoiceKind::Checkbox || kind == ChoiceKind::Radio) && !rows[i].text.empty())
      names.push_back({rows[i].text, std::string("--") + kDialogChoices[i].name});
  }
  return names;
}

// Needs a dialog that was read: with no rows, Checked throws std::out_of_range.
int AnsweredDialog::ModelFirstFrame() const {
  return Checked(IDC_SAMPLE_ANIM) ? Frame(IDC_ANIM_START_EDIT) : Frame(IDC_STATIC_FRAME_EDIT);
}

int AnsweredDialog::ModelLastFrame() const {
  return Checked(IDC_SAMPLE_ANIM) ? Frame(IDC_ANIM_END_EDIT) : Frame(IDC_STATIC_FRAME_EDIT);
}
