// The export command's choices, applied to the options dialog as a person would make them:
// clicks on checkboxes and radio buttons, values typed into fields, then OK or Cancel. One table
// holds every choice; it makes both the command-line options and the clicks.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/windows.h"

namespace CLI {
class App;
}

enum class ChoiceKind {
  Checkbox,  // --NAME checks it, --no-NAME clears it
  Radio,     // --NAME selects it; the radio buttons of the table exclude each other
  Frame,     // --NAME N types N into a spinner's field
  Path,      // --NAME PATH types PATH into a field
};

struct DialogChoice {
  ChoiceKind kind;
  const char* name;   // the command-line name, without "--"
  int controlId;      // the control clicked or typed into (plugin/resource.h)
  const char* label;  // the control as the help and the warnings name it
  const char* help;   // what the choice does to the output first, then what it needs
  const char* byDefault = nullptr;  // what the dialog shows when the choice is not given
};

// In the order the choices are made on the dialog: the switches that grey out others come
// first, so that what they enable can then be set.
std::span<const DialogChoice> DialogChoiceTable();

// What the command line gave for one row of the table; nothing given leaves the control as the
// dialog showed it.
struct GivenChoice {
  bool on = false;   // --NAME
  bool off = false;  // --no-NAME
  std::optional<int> frame;
  std::optional<std::string> path;
};

struct DialogChoices {
  std::vector<GivenChoice> given = std::vector<GivenChoice>(DialogChoiceTable().size());  // by table row
  bool cancel = false;
};

// The row of the table that makes the choice on the control, or the table's size when none does.
std::size_t ChoiceRowOf(int controlId);
// The path the command line gave for the field, or nullptr when it gave none.
const std::string* GivenPath(const DialogChoices& choices, int controlId);

// The table's options (and --cancel) on the command, in the help group "Options dialog", filling
// choices as the command line is parsed.
void AddDialogChoiceOptions(CLI::App* command, DialogChoices& choices);

// Makes the choices on the open dialog and presses OK (or Cancel). A choice aimed at a greyed
// control is left out with a warning, and a typed frame the spinner clamped is reported.
void ApplyChoices(HWND dialog, const DialogChoices& choices);
// The same in two steps, for a caller that reads the answered dialog before it closes.
void MakeChoices(HWND dialog, const DialogChoices& choices);
void PressOkOrCancel(HWND dialog, const DialogChoices& choices);
