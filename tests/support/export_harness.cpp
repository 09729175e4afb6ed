/*
 * Runs an export inside the test program and hands back what it left behind. RunExport sets up a
 * KvdExp through PrepareExporter, lets it export, then reads the files back from disk and picks
 * out the host errors that this run added. The log is one shared instance, so LogCapture and
 * RunExport both leave it as the next test expects to find it.
 */
#include "tests/support/export_harness.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "format/kvd2_reader.h"
#include "io/atomic_file.h"
#include "log/export_log.h"
#include "platform/automation.h"
#include "platform/resources.h"
#include "plugin/plugin_main.h"
#include "plugin/resource.h"

namespace kvdtest {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kvdexp-test-XXXXXX").string();
  // mkdtemp writes the folder's real name over the six X characters, so it needs a writable string
  // of its own.
  char* made = mkdtemp(pattern.data());
  root = made ? made : pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

HINSTANCE PluginModule() {
  static HINSTANCE module = [] {
    HINSTANCE h = RegisterStaticModule(KvdExpResources(), "kvdexp.dle");
    DllMain(h, DLL_PROCESS_ATTACH, nullptr);
    return h;
  }();
  return module;
}

LogCapture::LogCapture(bool withConsole) {
  // Installed before the window opens, so that lines appended during opening are collected too.
  SetEditAppendHook([this](HWND edit, const char* added) {
    // Only the log window's text field; other dialogs' edits (spinner values) are not log lines.
    if (GetDlgCtrlID(edit) != IDC_LOG_EDIT || GetParent(edit) != ExportLog::Instance().Window()) return;
    pending += added;
    std::size_t end;
    // Text may arrive in pieces: "ab\r\ncd" yields the line "ab" and keeps "cd" until its own line
    // end comes.
    while ((end = pending.find("\r\n")) != std::string::npos) {
      collected.push_back(pending.substr(0, end));
      pending.erase(0, end + 2);
    }
  });
  ExportLog::Instance().Open(PluginModule(), withConsole);
}

LogCapture::~LogCapture() {
  // The hook captures this object, so it is removed before the members go, but only after closing,
  // whose last lines still count.
  ExportLog::Instance().Close();
  SetEditAppendHook(nullptr);
}

int LogCapture::count(const std::string& text) const {
  int n = 0;
  // A line counts once, however often the text occurs in it.
  for (const auto& line : collected) n += line.find(text) != std::string::npos;
  return n;
}

int LogCapture::indexOf(const std::string& text) const {
  for (std::size_t i = 0; i < collected.size(); ++i)
    if (collected[i] == text) return static_cast<int>(i);
  return -1;
}

std::string LogCapture::joined() const {
  std::string all;
  for (const auto& line : collected) all += line + "\n";
  return all;
}

ExportOptions DefaultOptions(int animStart, int animEnd) {
  ExportOptions options;
  options.animStart = animStart;
  options.animEnd = animEnd;
  options.boneAnimStart = animStart;
  options.boneAnimEnd = animEnd;
  return options;
}

void PrepareExporter(KvdExp& exporter, scene::Scene& scene, const ExportOptions& options) {
  PluginModule();
  scene.Activate();
  exporter.hostInterface = &scene;
  exporter.options = options;
  exporter.log = &ExportLog::Instance();
}

ExportRun RunExport(scene::Scene& scene, const ExportOptions& options, const std::string& modelPath,
                    std::string bonePath, bool keepGoing) {
  if (bonePath.empty()) bonePath = KvdExp::GetBoneFilePath(modelPath);
  // A scene may carry errors from earlier runs: with 2 already there and 1 added, hostErrors gets
  // only the third.
  std::size_t errorsBefore = scene.errors.size();
  const bool logWasOpen = ExportLog::Instance().IsOpen();
  {
    KvdExp exporter;
    PrepareExporter(exporter, scene, options);
    exporter.exportPath = modelPath;
    exporter.boneFilePath = bonePath;
    FileBatch held;
    if (keepGoing) HoldCommits(&held);
    exporter.ExportScene();
    // Holding ends before the commit, and before the local batch goes out of scope.
    HoldCommits(nullptr);
    for (const FileBatch::Failure& failure : held.Commit())
      scene.errors.push_back("cannot put " + failure.path + " in place: " + failure.reason);
  }
  // The run opens the log window when its options ask for it, and the window stays open after
  // a run; the next test finds the log as this one did.
  if (!logWasOpen) ExportLog::Instance().Close();
  ExportRun run;
  run.hostErrors.assign(scene.errors.begin() + static_cast<long>(errorsBefore), scene.errors.end());
  // Only existence is checked, so a file already at this path before the run would be read back as
  // well.
  if (std::filesystem::exists(modelPath)) {
    run.modelWritten = ReadKvd2ModelFromPath(modelPath, &run.model, &run.modelError);
  }
  if (std::filesystem::exists(bonePath)) {
    run.boneWritten = ReadKvd2BoneFileFromPath(bonePath, &run.bones, &run.boneError);
  }
  return run;
}

}  // namespace kvdtest
