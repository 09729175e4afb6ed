// The command's table of dialog choices against the plug-in's own dialog and options record: every
// checkbox the record keeps has a row, the defaults the help states are what the dialog opens
// with, and each row's report field tells what the plug-in stored for its control.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "app/choice_table.h"
#include "app/plugin_folder.h"
#include "tests/export/dialog_fixture.h"
#include "tests/support/program_run.h"
#include "tests/support/tag_and_bones_scene.h"

namespace {

std::set<int> RowsOfKind(ChoiceKind kind) {
  std::set<int> ids;
  for (const DialogChoice& row : DialogChoiceTable())
    if (row.kind == kind) ids.insert(row.controlId);
  return ids;
}

TEST(DialogChoiceTable, CoversEveryCheckboxOfTheOptionsRecord) {
  std::set<int> recorded;
  for (const OptionCheckbox& box : kOptionCheckboxes) recorded.insert(box.controlId);
  EXPECT_EQ(RowsOfKind(ChoiceKind::Checkbox), recorded);
  EXPECT_EQ(RowsOfKind(ChoiceKind::Radio), (std::set<int>{IDC_SAMPLE_MATRIX, IDC_SAMPLE_VERTEX}));
  std::set<std::string> names, fields;
  for (const DialogChoice& row : DialogChoiceTable()) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    if (row.field) {
      EXPECT_TRUE(fields.insert(row.field).second) << row.field;
    }
  }
  EXPECT_STREQ(kPluginSettingsFile, kSettingsFileName);
}

TEST(DialogChoiceTable, DefaultsAreWhatTheDialogOpensWith) {
  kvdtest::PluginModule();
  std::unique_ptr<scene::Scene> scene = kvdtest::DialogScene();
  KvdExp exporter;
  exporter.hostInterface = scene.get();
  exporter.options = ExportOptions{};
  kvdtest::RunOptionsDialog(exporter, [](HWND dialog) {
    for (const DialogChoice& row : DialogChoiceTable()) {
      const bool checked = IsDlgButtonChecked(dialog, row.controlId) == BST_CHECKED;
      if (row.kind == ChoiceKind::Checkbox) {
        EXPECT_STREQ(row.byDefault, checked ? "on" : "off") << row.name;
      }
      if (row.kind == ChoiceKind::Radio) {
        EXPECT_EQ(row.byDefault != nullptr, checked) << row.name;
      }
    }
    ClickControl(dialog, IDCANCEL);
  });
}

// Each checkbox given against its default: the report's field and the settings file's byte for the
// same control both change, and no other checkbox's field does.
TEST(DialogChoiceTable, ReportFieldsTellWhatThePluginStored) {
  kvdtest::TempDir work;
  std::ofstream(work.file("scene.kvscene"), std::ios::binary) << kvdtest::kTagAndBonesScene;
  for (const DialogChoice& row : DialogChoiceTable()) {
    if (row.kind != ChoiceKind::Checkbox) continue;
    const bool onByDefault = std::string(row.byDefault) == "on";
    const std::string choice = std::string(onByDefault ? "--no-" : "--") + row.name;
    std::filesystem::remove(work.file("s.cfg"));
    kvdtest::ProgramRun r = kvdtest::RunKvdexpIn(
        work.path(), {"export", "scene.kvscene", "out.kvd", choice, "--settings", "s.cfg", "--report", "r.json"});
    ASSERT_EQ(r.status, 0) << choice << "\n" << r.err;
    std::ifstream reportFile(work.file("r.json"));
    const nlohmann::json report = nlohmann::json::parse(reportFile);
    std::ifstream settingsFile(work.file("s.cfg"), std::ios::binary);
    const std::string settings{std::istreambuf_iterator<char>(settingsFile), std::istreambuf_iterator<char>()};
    ASSERT_EQ(settings.size(), sizeof(ExportOptions)) << choice;
    for (const DialogChoice& other : DialogChoiceTable()) {
      if (other.kind != ChoiceKind::Checkbox) continue;
      const bool expected = (std::string(other.byDefault) == "on") != (&other == &row);
      EXPECT_EQ(report["choices"][other.field], expected) << choice << ": " << other.field;
      for (const OptionCheckbox& box : kOptionCheckboxes) {
        if (box.controlId != other.controlId) continue;
        ExportOptions record;
        const auto offset = reinterpret_cast<const char*>(&(record.*box.flag)) - reinterpret_cast<const char*>(&record);
        EXPECT_EQ(settings[static_cast<std::size_t>(offset)] != 0, expected) << choice << ": " << other.field;
      }
    }
  }
}

}  // namespace
