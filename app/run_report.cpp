/*
 * Builds the JSON reports and the dependency file's text from records of finished runs, and
 * returns them without writing a file. ReportJson puts together the choices, the files and the
 * messages of one run; AllTakesReportJson calls it for each take that has a run and copies part of
 * the result, so both reports describe files and messages alike. The JSON type keeps insertion
 * order, so the order of the assignments is the order a reader sees.
 */
#include "app/run_report.h"

#include "app/plugin_folder.h"

namespace {

using json = nlohmann::ordered_json;

json ChoicesJson(const RunRecord& run) {
  json choices;
  choices["framesPerSecond"] = run.framesPerSecond;
  choices["take"] = run.take;
  choices["scale"] = run.load.scale;
  // Without a confirmed dialog there are no answers to read, and the choices end with the rate,
  // the take and the scale.
  if (!run.used) return choices;
  // Each row of the dialog's table under the name the options record gives its field.
  for (std::size_t i = 0; i < DialogChoiceTable().size(); ++i) {
    // The answers run parallel to the table: row i of one belongs to row i of the other.
    const DialogChoice& row = DialogChoiceTable()[i];
    const AnsweredDialog::Answer& answer = run.used->rows[i];
    if (!row.field) continue;
    switch (row.kind) {
      case ChoiceKind::Checkbox:
      case ChoiceKind::Radio:
        choices[row.field] = answer.checked;
        break;
      case ChoiceKind::Frame:
        choices[row.field] = answer.frame;
        break;
      case ChoiceKind::Path:
        choices[row.field] = AsTheUserNamesIt(answer.text);
        break;
    }
  }
  return choices;
}

json FileJson(const WrittenFile& file) {
  // Indexed by the enum's value, so the names must stand in the order of WrittenFile::Kind.
  static const char* const kKinds[] = {"model", "bones", "texture"};
  json entry;
  entry["kind"] = kKinds[file.kind];
  entry["path"] = AsTheUserNamesIt(file.path);
  entry["size"] = file.size;
  // A count that does not apply to a kind is left out of its entry, not written as zero.
  switch (file.kind) {
    case WrittenFile::kModel:
      entry["meshes"] = file.meshes;
      entry["vertices"] = file.vertices;
      entry["frames"] = file.frames;
      entry["skin"] = file.skin;
      entry["bones"] = file.bones;
      break;
    case WrittenFile::kBones:
      entry["bones"] = file.bones;
      entry["frames"] = file.frames;
      break;
    case WrittenFile::kTexture:
      entry["side"] = file.side;
      break;
  }
  return entry;
}

// Make takes a space and a '#' as part of a name when a backslash escapes them, and '$' as "$$",
// as compilers write them; Ninja's depfile reader follows it.
std::string Escaped(const std::string& path) {
  std::string text;
  for (char c : path) {
    if (c == ' ' || c == '#') text += '\\';
    if (c == '$') text += '$';
    text += c;
  }
  return text;
}

json MessageJson(const RunMessage& message) {
  json entry;
  entry["kind"] = message.subject.kind;
  entry["object"] = message.subject.object;
  entry["text"] = message.text;
  return entry;
}

}  // namespace

nlohmann::ordered_json ReportJson(const RunRecord& run) {
  json report;
  report["tool"] = "kvdexp";
  report["version"] = KVDEXP_VERSION;
  report["scene"] = run.scenePath;
  report["model"] = run.modelPath;
  report["exitStatus"] = run.status;
  report["durationSeconds"] = run.durationSeconds;
  report["confirmed"] = run.used.has_value();
  report["choices"] = ChoicesJson(run);
  report["files"] = json::array();
  for (const WrittenFile& file : run.written) report["files"].push_back(FileJson(file));
  report["inputs"] = run.inputs;
  // Made as arrays from the start, so that a run without messages reports [] and not null.
  json errors = json::array(), warnings = json::array(), notes = json::array();
  for (const RunMessage& message : run.messages) {
    // The reference picks the list by severity, and messages of one severity keep the order they
    // were said in.
    json& list = message.severity == RunMessage::kError     ? errors
                 : message.severity == RunMessage::kWarning ? warnings
                                                            : notes;
    list.push_back(MessageJson(message));
  }
  report["errors"] = errors;
  report["warnings"] = warnings;
  report["notes"] = notes;
  return report;
}

nlohmann::ordered_json AllTakesReportJson(const std::string& scenePath, const std::string& modelPath,
                                          const std::vector<TakeRun>& takes, int status, double durationSeconds) {
  json report;
  report["tool"] = "kvdexp";
  report["version"] = KVDEXP_VERSION;
  report["scene"] = scenePath;
  report["model"] = modelPath;
  report["exitStatus"] = status;
  report["durationSeconds"] = durationSeconds;
  report["takes"] = json::array();
  report["files"] = json::array();
  for (const TakeRun& take : takes) {
    json entry;
    entry["take"] = take.take;
    entry["model"] = take.modelPath;
    // A take without a report path gets null, not an empty string.
    entry["report"] = take.reportPath.empty() ? json() : json(take.reportPath);
    entry["exported"] = take.run.has_value();
    // A take that was not run keeps only its name, its paths and "exported": false.
    if (take.run) {
      const json run = ReportJson(*take.run);
      // The run is const, and reading a const JSON object by a key it lacks is undefined, so each
      // name here must be one that ReportJson sets.
      for (const char* field : {"exitStatus", "durationSeconds", "files", "errors", "warnings", "notes"})
        entry[field] = run[field];
      // The files appear twice: under their take, and in one list for the whole run.
      for (const json& file : run["files"]) report["files"].push_back(file);
    }
    report["takes"].push_back(entry);
  }
  return report;
}

std::string DepfileText(const RunRecord& run) {
  std::string text = Escaped(run.modelPath) + ":";
  // Each input stands on a line of its own, joined to the one before by a backslash that must be
  // the last character before the line break. Without inputs the text is just the model's path and
  // a colon.
  for (const std::string& input : run.inputs) text += " \\\n  " + Escaped(input);
  return text + "\n";
}
