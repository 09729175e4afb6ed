// Texture names and the folder of embedded images (see texture_files.h).
#include "scene/texture_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "io/atomic_file.h"

namespace scene {
namespace {

namespace fs = std::filesystem;

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool isFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The entry of folder whose name is name with letter case ignored: the exact spelling when it
// exists, else the first such entry in byte order, so that every run picks the same one.
std::optional<fs::path> entryIgnoringCase(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  if (fs::exists(folder / name, ec)) return folder / name;
  std::optional<std::string> best;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (sameIgnoringCase(entry, name) && (!best || entry < *best)) best = entry;
  }
  if (!best) return std::nullopt;
  return folder / *best;
}

// A relative path under folder, each part matched with letter case ignored.
std::optional<fs::path> findIgnoringCase(const fs::path& folder, const fs::path& relative) {
  fs::path at = folder;
  for (const fs::path& part : relative) {
    const std::string text = part.string();
    if (text.empty() || text == ".") continue;
    if (text == "..") {
      at /= part;
      continue;
    }
    std::optional<fs::path> found = entryIgnoringCase(at, text);
    if (!found) return std::nullopt;
    at = *found;
  }
  if (!isFile(at)) return std::nullopt;
  return at;
}

// A file name's last part, with either separator.
std::string lastPart(const std::string& name) {
  const std::size_t slash = name.find_last_of("\\/");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Image names are often file names; the extension of an image format is no part of the title.
std::string withoutImageExtension(const std::string& name) {
  static const char* const kImageExtensions[] = {"png",  "jpg", "jpeg", "tga", "bmp",  "dds",  "gif", "tif",
                                                 "tiff", "psd", "hdr",  "ktx", "ktx2", "webp", "pcx", "exr"};
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return name;
  const std::string extension = lowerCase(name.substr(dot + 1));
  for (const char* known : kImageExtensions)
    if (extension == known) return name.substr(0, dot);
  return name;
}

// A title every file system takes: separators, control characters and the characters Windows
// refuses in names become '_', and it is cut well inside a file name's 255 bytes.
std::string fileSafe(std::string title) {
  for (char& c : title) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || std::strchr("/\\<>:\"|?*", c)) c = '_';
  }
  if (title.size() > 200) title.resize(200);
  return title;
}

// The image library picks its reader by the extension, and files often declare the wrong kind
// (a JPEG as "image/png"): an image's own signature decides where it has one.
std::string kindOf(const unsigned char* bytes, std::size_t size, const std::string& declared) {
  static const struct {
    const char* signature;
    std::size_t length;
    const char* extension;
  } kSignatures[] = {{"\x89PNG\r\n\x1a\n", 8, "png"},
                     {"\xff\xd8\xff", 3, "jpg"},
                     {"BM", 2, "bmp"},
                     {"GIF8", 4, "gif"},
                     {"DDS ", 4, "dds"},
                     {"8BPS", 4, "psd"}};
  for (const auto& known : kSignatures)
    if (size >= known.length && std::memcmp(bytes, known.signature, known.length) == 0)
      return known.extension;
  return declared;
}

bool writeAll(int fd, const unsigned char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written == 0) errno = EIO;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

std::string ResolveTexturePath(const fs::path& folder, const std::string& name) {
  std::string portable = name;
  std::replace(portable.begin(), portable.end(), '\\', '/');
  // A drive or network path of the machine the scene was made on names no file here, nor one under
  // the scene's folder.
  const bool otherMachine =
      portable.rfind("//", 0) == 0 ||
      (portable.size() >= 2 && std::isalpha(static_cast<unsigned char>(portable[0])) && portable[1] == ':');
  const bool relative = fs::path(portable).is_relative() && !otherMachine;
  const fs::path given = relative ? folder / portable : fs::path(portable);
  if (isFile(given)) return given.lexically_normal().string();
  std::optional<fs::path> found;
  if (relative) found = findIgnoringCase(folder, fs::path(portable));
  const std::string fileName = lastPart(portable);
  if (!found && !fileName.empty()) found = findIgnoringCase(folder, fs::path(fileName));
  return (found ? *found : given).lexically_normal().string();
}

std::string EmbeddedImageTitle(const std::string& imageName, const std::string& sceneTitle,
                               const std::string& materialName) {
  std::string title = fileSafe(withoutImageExtension(lastPart(imageName)));
  if (!title.empty() && title != "." && title != "..") return title;
  return fileSafe(sceneTitle + "_" + materialName);
}

EmbeddedImageFolder::~EmbeddedImageFolder() {
  if (root.empty()) return;
  std::error_code ec;
  fs::remove_all(root, ec);
  ForgetFolderOnInterrupt(root);
}

std::string EmbeddedImageFolder::Write(const unsigned char* bytes, std::size_t size, const std::string& title,
                                       const std::string& extension, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = "cannot write embedded image " + what + ": " + std::strerror(errno);
    return std::string();
  };
  std::error_code ec;
  if (root.empty()) {
    // A folder no other process has, readable by this user alone; an interrupted run removes
    // it too, and a run after a killed one.
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) {
      if (error)
        *error = "cannot write embedded image " + title + "." + extension + ": no temporary folder (" +
                 ec.message() + ")";
      return {};
    }
    root = MakePrivateFolder(base.string(), "kvdexp-images");
    if (root.empty()) return fail(title + "." + extension + " into a folder in " + base.string());
  }
  // Its own folder per image: two images of one title keep that title, and the conversion gives
  // their PNGs the names it gives any two textures of one title.
  const fs::path folder = fs::path(root) / std::to_string(count++);
  if (::mkdir(folder.c_str(), 0700) != 0) return fail(folder.string());
  const fs::path file = folder / (title + "." + kindOf(bytes, size, extension));
  // The file lives only as long as the scene, in a folder of this run's own: no temporary name
  // and no flush to the disk are needed to keep it whole, only every byte written.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(file.string());
  const bool written = writeAll(fd, bytes, size);
  const int writeErrno = errno;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    if (!written) errno = writeErrno;
    fail(file.string());
    fs::remove(file, ec);
    return {};
  }
  return file.string();
}

}  // namespace scene
