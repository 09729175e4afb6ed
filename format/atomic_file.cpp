// The temporary file is created in the target's own folder, so that the final rename stays on
// one file system and is atomic; a reader sees the old file or the new one, never a part.
#include "format/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

bool fail(const std::string& path, int code, std::string* error) {
  if (error) *error = path + ": " + std::strerror(code);
  return false;
}

// A name beside the target that no other writer of this process or another one uses. The
// target's own name is shortened in it, so that a name near the file system's limit still leaves
// room for the suffix.
std::string temporaryName(const std::string& path, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  const std::size_t slash = path.find_last_of('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string name = path.substr(nameStart, 160);
  return path.substr(0, nameStart) + "." + name + ".tmp-" + std::to_string(static_cast<long>(getpid())) +
         "-" + std::to_string(counter.fetch_add(1)) + "-" + std::to_string(attempt);
}

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size, int* code) {
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      *code = errno;
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// After the rename the folder's entry must reach the disk too; a failure here loses nothing that
// the rename has not already made visible, so it is not reported.
void syncFolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::uint8_t* bytes, std::size_t size,
                         std::string* error) {
  if (path.empty()) return fail("(empty path)", ENOENT, error);

  struct stat existing {};
  const bool hadTarget = stat(path.c_str(), &existing) == 0;
  if (hadTarget && S_ISDIR(existing.st_mode)) return fail(path, EISDIR, error);

  std::string temporary;
  int fd = -1;
  for (unsigned attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = temporaryName(path, attempt);
    // 0666 under the umask: the new file gets the permissions any newly created file would.
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return fail(path, errno, error);
  }
  if (fd < 0) return fail(path, EEXIST, error);

  int code = 0;
  bool ok = writeAll(fd, bytes, size, &code);
  // A replaced file keeps the permissions it had.
  if (ok && hadTarget && S_ISREG(existing.st_mode) && fchmod(fd, existing.st_mode & 07777) != 0) {
    code = errno;
    ok = false;
  }
  if (ok && fsync(fd) != 0) {
    code = errno;
    ok = false;
  }
  if (close(fd) != 0 && ok) {
    code = errno;
    ok = false;
  }
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
    code = errno;
    ok = false;
  }
  if (!ok) {
    unlink(temporary.c_str());
    return fail(path, code, error);
  }
  syncFolderOf(path);
  return true;
}
