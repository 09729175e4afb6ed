// The current folder the host gives the plug-in for one run. The plug-in keeps its settings file
// in its current folder; a folder of its own for each run makes every run start the options
// dialog from its defaults and leaves nothing behind, unless the user names a settings file to
// carry in before the run and back out after it.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

// The file in its current folder where the plug-in keeps its options record between runs.
inline constexpr const char* kPluginSettingsFile = "KVDEXP.CFG";

class PluginFolder {
 public:
  PluginFolder() = default;
  ~PluginFolder();  // back in the user's folder, and the private one removed
  PluginFolder(const PluginFolder&) = delete;
  PluginFolder& operator=(const PluginFolder&) = delete;

  // Makes the private folder under the system's temporary folder; false with error set.
  bool Create(std::string* error);
  // Copies the user's settings file in as the plug-in's; a file not there yet is no error (the
  // dialog then starts from its defaults, and the run creates it).
  bool CarryIn(const std::string& settingsPath, std::string* error);
  // Replaces the user's settings file, atomically, with what the plug-in saved, when that
  // differs from it; a run that saved nothing (a cancelled dialog) leaves it alone.
  bool CarryOut(const std::string& settingsPath, std::string* error);

  // Makes the private folder the process's current folder for the plug-in's call, and goes back.
  bool Enter(std::string* error);
  void Leave();

  // When the folder was made, by the file system's clock: what a run writes is not older.
  const timespec& CreatedAt() const { return createdAt; }

  // The bytes of the settings file the plug-in saved in this run, if it saved one.
  std::optional<std::vector<std::uint8_t>> SavedSettings() const;

 private:
  std::string folder;
  int userFolder = -1;  // the user's current folder, held open: it may be renamed meanwhile
  bool entered = false;
  timespec createdAt{};
  std::optional<std::vector<std::uint8_t>> carriedIn;
};

// The path as it reads against the user's current folder, for the plug-in, which runs in another.
std::string AbsolutePath(const std::string& path);
// Text with the user's current folder taken off the paths it names, as the user gave them.
std::string AsTheUserNamesIt(const std::string& text);
