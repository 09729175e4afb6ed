// Test support: temporary folders, the plug-in's module inside the test program, a log that
// collects its lines, and a confirmed export run without the dialog whose files are read back.
#pragma once

#include <string>
#include <vector>

#include "export/export_options.h"
#include "export/kvd_exp.h"
#include "format/kvd2_bone_file.h"
#include "format/kvd2_model.h"
#include "scene/scene.h"

namespace kvdtest {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return root; }
  std::string file(const std::string& name) const { return root + "/" + name; }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

 private:
  std::string root;
};

// The plug-in's module handle in the test program (registered and attached once).
HINSTANCE PluginModule();

// Opens the export log window (with the plug-in's resources) and collects every line appended
// to it until destroyed; the log window is closed again at the end.
class LogCapture {
 public:
  explicit LogCapture(bool withConsole = false);
  ~LogCapture();
  const std::vector<std::string>& lines() const { return collected; }
  // Lines that contain the text.
  int count(const std::string& text) const;
  bool contains(const std::string& text) const { return count(text) > 0; }
  // Index of the first line equal to text, or -1.
  int indexOf(const std::string& text) const;
  std::string joined() const;

 private:
  std::vector<std::string> collected;
  std::string pending;
};

// Options of a confirmed dialog with the defaults a fresh settings file gives.
ExportOptions DefaultOptions(int animStart = 0, int animEnd = 0);

struct ExportRun {
  bool modelWritten = false;  // a model file exists and was read back
  Kvd2Model model;
  std::string modelError;  // the reader's reason when a model file exists but was refused
  bool boneWritten = false;
  Kvd2BoneFile bones;
  std::string boneError;
  std::vector<std::string> hostErrors;  // errors the run reported to the host
};

// A run confirmed with these options, from the point where the settings are saved
// (KvdExp::ExportScene): the model file is modelPath, the bone file bonePath (or the one the
// run derives from modelPath). The files written are read back. With keepGoing the files of a run
// that reported errors are put in place all the same, as the command's --keep-going does.
ExportRun RunExport(scene::Scene& scene, const ExportOptions& options, const std::string& modelPath,
                    std::string bonePath = "", bool keepGoing = false);

// A KvdExp set up for calling its capture routines directly on a scene.
void PrepareExporter(KvdExp& exporter, scene::Scene& scene, const ExportOptions& options);

}  // namespace kvdtest
