/*
 * Gives each run a private current folder and moves the settings file between it and the user's
 * own. Create must succeed first, because the other steps build on its folder path and its
 * descriptor of the user's folder. CarryIn belongs before the plug-in's call and CarryOut after
 * it. Enter moves the whole process, so relative paths are made absolute against the folder
 * recorded at start-up, and AsTheUserNamesIt reverses that for messages.
 */
#include "app/plugin_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "io/atomic_file.h"
#include "format/kvd2_reader.h"

namespace fs = std::filesystem;

namespace {

// Taken when the program starts, before any run moves the process elsewhere.
const std::string kUserFolder = [] {
  std::error_code failed;
  return fs::current_path(failed).string();
}();

std::string SystemReason(const std::string& what) { return what + ": " + std::strerror(errno); }

// Missing, irregular and unreadable files all give nullopt; the reason is dropped.
std::optional<std::vector<std::uint8_t>> FileBytes(const std::string& path) {
  std::error_code failed;
  if (!fs::is_regular_file(path, failed)) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::string ignored;
  if (!ReadFileBytes(path, &bytes, &ignored)) return std::nullopt;
  return bytes;
}

}  // namespace

// The process steps out before the folder is deleted, and the folder is forgotten only once
// removal has been tried, so an interrupt in between still finds it registered.
PluginFolder::~PluginFolder() {
  Leave();
  if (userFolder >= 0) close(userFolder);
  if (!folder.empty()) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    ForgetFolderOnInterrupt(folder);
  }
}

bool PluginFolder::Create(std::string* error) {
  std::error_code failed;
  fs::path base = fs::temp_directory_path(failed);
  if (failed) base = "/tmp";
  // An interrupted run removes it too, and a run after a killed one.
  folder = MakePrivateFolder(base.string(), "kvdexp-run");
  if (folder.empty()) {
    *error = SystemReason("cannot make a folder for the plug-in in " + base.string());
    return false;
  }
  struct stat info {};
  if (stat(folder.c_str(), &info) == 0) createdAt = info.st_mtim;
  // Opened while the process still stands in the user's folder, so Create has to come before
  // Enter.
  userFolder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (userFolder < 0) {
    *error = SystemReason("cannot open the current folder");
    return false;
  }
  return true;
}

bool PluginFolder::CarryIn(const std::string& settingsPath, std::string* error) {
  std::error_code failed;
  if (!fs::exists(settingsPath, failed)) return true;
  if (!fs::is_regular_file(settingsPath, failed)) {
    *error = "settings file " + settingsPath + " is not a regular file";
    return false;
  }
  std::vector<std::uint8_t> bytes;
  if (!ReadFileBytes(settingsPath, &bytes, error)) return false;
  if (!WriteFileAtomically(folder + "/" + kPluginSettingsFile, bytes, error)) return false;
  // Kept for CarryOut to compare with. When there was no file to carry in it stays unset, which
  // differs from any saved bytes, so a first save is always written.
  carriedIn = std::move(bytes);
  return true;
}

bool PluginFolder::CarryOut(const std::string& settingsPath, std::string* error) {
  std::optional<std::vector<std::uint8_t>> saved = SavedSettings();
  if (!saved || saved == carriedIn) return true;
  if (!WriteFileAtomically(settingsPath, *saved, error)) {
    *error = "cannot save the settings file " + *error;
    return false;
  }
  return true;
}

bool PluginFolder::Enter(std::string* error) {
  if (chdir(folder.c_str()) != 0) {
    *error = SystemReason("cannot enter the plug-in's folder " + folder);
    return false;
  }
  entered = true;
  return true;
}

void PluginFolder::Leave() {
  // Makes a repeated call harmless: the destructor calls Leave even after an explicit one.
  if (!entered) return;
  entered = false;
  // The descriptor still reaches the folder after a rename; the recorded path is only the
  // fallback.
  if (fchdir(userFolder) != 0) (void)chdir(kUserFolder.c_str());
}

std::optional<std::vector<std::uint8_t>> PluginFolder::SavedSettings() const {
  if (folder.empty()) return std::nullopt;
  return FileBytes(folder + "/" + kPluginSettingsFile);
}

std::string AbsolutePath(const std::string& path) {
  // An empty path stays empty, so a file not given does not turn into the user's folder.
  if (path.empty() || path[0] == '/') return path;
  return kUserFolder + "/" + path;
}

// With /home/me as the user's folder, "/home/me/out/a.kvd: denied" becomes "out/a.kvd: denied".
std::string AsTheUserNamesIt(const std::string& text) {
  if (kUserFolder.empty() || kUserFolder == "/") return text;
  const std::string prefix = kUserFolder + "/";
  std::string result;
  std::size_t from = 0;
  // Only where a name follows: the folder itself ("/home/me/" as a model path) stays as it is.
  const auto nameFollows = [&text](std::size_t at) {
    return at < text.size() && std::string_view(" \t\n:/\"'").find(text[at]) == std::string_view::npos;
  };
  for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
    if (!nameFollows(at + prefix.size())) continue;
    result.append(text, from, at - from);
    from = at + prefix.size();
  }
  result.append(text, from, std::string::npos);
  return result;
}
