// The export command's choices, applied to the options dialog as a person would make them:
// clicks on checkboxes and radio buttons, values typed into fields, then OK or Cancel; and the
// dialog read back as it was answered, for the notes and the report. The choices are the rows of
// app/choice_table.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/choice_table.h"
#include "platform/windows.h"

namespace CLI {
class App;
}

// What the command line gave for one row of the table; nothing given leaves the control as the
// dialog showed it.
struct GivenChoice {
  std::optional<bool> checked;  // --NAME, --no-NAME
  std::optional<int> frame;
  std::optional<std::string> path;
};

struct DialogChoices {
  std::vector<GivenChoice> given = std::vector<GivenChoice>(DialogChoiceTable().size());  // by table row
  bool cancel = false;
};

// The path the command line gave for the field, or nullptr when it gave none.
const std::string* GivenPath(const DialogChoices& choices, int controlId);

// The table's options (and --cancel) on the command, in the help group "Options dialog", filling
// choices as the command line is parsed. A checkbox given both ways, or both radio buttons, is
// wrong usage.
void AddDialogChoiceOptions(CLI::App* command, DialogChoices& choices);

// Makes the choices on the open dialog. A choice aimed at a greyed control is left out with a
// warning, and a typed frame the spinner clamped is reported.
void MakeChoices(HWND dialog, const DialogChoices& choices);
void PressOkOrCancel(HWND dialog, const DialogChoices& choices);

// The dialog as it stands, each row of the table read from its control: what OK hands the
// plug-in.
struct AnsweredDialog {
  struct Answer {
    bool checked = false;  // a checkbox or radio button
    int frame = 0;         // a frame field
    std::string text;      // a path field's text, a checkbox's or radio button's caption
  };
  std::vector<Answer> rows;  // by table row

  // Each checkbox's and radio button's caption with the command line's name for it:
  // {"Sample Vertex", "--sample-vertex"}.
  std::vector<std::pair<std::string, std::string>> ButtonNames() const;

  bool Checked(int controlId) const { return rows.at(ChoiceRowOf(controlId)).checked; }
  int Frame(int controlId) const { return rows.at(ChoiceRowOf(controlId)).frame; }
  const std::string& Text(int controlId) const { return rows.at(ChoiceRowOf(controlId)).text; }
  // The model file's frames as OK stores them: From and To with "Sample animations", else the
  // static frame twice.
  int ModelFirstFrame() const;
  int ModelLastFrame() const;
};
AnsweredDialog ReadAnswers(HWND dialog);
