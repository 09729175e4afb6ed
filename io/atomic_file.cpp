// The temporary file is created in the folder of the file it replaces, so that the final rename
// stays on one file system and is atomic; a reader sees the old file or the new one, never a
// part. Its name carries the process id, a counter and random bytes, so that no other writer can
// choose it, and is created exclusively all the same.
#include "io/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <set>

namespace {

// ---- The process's temporary files, as a signal handler can reach them ----

// A temporary path is entered here before the file is created and left after it is renamed or
// removed. Plain arrays and atomics only: the handler may run at any moment.
// Every file of a run waits in its temporary until the commit, a texture each among them.
constexpr int kSlots = 1024;
enum SlotState : int { kFree = 0, kFilling = 1, kLive = 2 };
struct Slot {
  std::atomic<int> state{kFree};
  bool folder = false;  // a private folder, removed with what it holds
};
// Constant-initialised: all zeros from the start, so that no page of the table is touched before
// a slot is taken. The paths lie apart from the states, so that a look through the table reads
// the states' two pages, not a page of paths for every slot.
constinit Slot slots[kSlots];
constinit char slotPaths[kSlots][PATH_MAX] = {};

// Renames in progress in the low bits; kEnding once a handler has begun removing the files.
constexpr int kEnding = 1 << 30;
std::atomic<int> renameState{0};
std::atomic<int> deferredSignal{0};

// A thread that would write or rename while the process is being ended waits for the end.
[[noreturn]] void waitForTheEnd() {
  for (;;) pause();
}

// The handler may run after the current folder changed, so the list holds absolute paths.
std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char here[PATH_MAX];
  if (!getcwd(here, sizeof here)) return path;
  return std::string(here) + "/" + path;
}

int claimSlot(const std::string& given, bool folder = false) {
  const std::string path = absolute(given);
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    slots[i].folder = folder;
    std::memcpy(slotPaths[i], path.c_str(), path.size() + 1);
    slots[i].state.store(kLive);
    if (renameState.load() & kEnding) waitForTheEnd();
    return i;
  }
  return -1;
}

void releaseSlot(int slot) { slots[slot].state.store(kFree); }

// The entries of a folder as the kernel gives them; readdir may allocate, which a signal handler
// must not.
struct KernelEntry {
  std::uint64_t inode;
  std::int64_t offset;
  unsigned short length;
  unsigned char type;
  char name[1];
};

// Removes name in the folder parent, and, when it is a folder, all it holds first. Only calls
// that are safe in a signal handler; a few levels deep at most, as private folders are.
void removeTreeNow(int parent, const char* name, int depth) {
  if (unlinkat(parent, name, 0) == 0 || errno != EISDIR || depth > 8) {
    unlinkat(parent, name, AT_REMOVEDIR);
    return;
  }
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    alignas(8) char buffer[4096];
    // Removing entries while reading may let the listing skip some, so it is read again until a
    // pass finds nothing left.
    bool removed = true;
    for (int pass = 0; removed && pass < 4; ++pass) {
      removed = false;
      lseek(fd, 0, SEEK_SET);
      long got;
      while ((got = syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0) {
        for (long at = 0; at < got;) {
          const auto* entry = reinterpret_cast<const KernelEntry*>(buffer + at);
          at += entry->length;
          if (std::strcmp(entry->name, ".") == 0 || std::strcmp(entry->name, "..") == 0) continue;
          removeTreeNow(fd, entry->name, depth + 1);
          removed = true;
        }
      }
    }
    close(fd);
  }
  unlinkat(parent, name, AT_REMOVEDIR);
}

void beginRenaming() {
  int state = renameState.load();
  for (;;) {
    if (state & kEnding) waitForTheEnd();
    if (renameState.compare_exchange_weak(state, state + 1)) return;
  }
}

void endRenaming() {
  if ((renameState.fetch_sub(1) - 1) != 0) return;
  // A signal that came while the files were renamed takes effect now.
  if (const int signal = deferredSignal.exchange(0)) raise(signal);
}

// ---- Names ----

constexpr char kMarker[] = ".kvdexp-tmp-";

std::string randomHex() {
  unsigned char bytes[8];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    std::random_device device;
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(device());
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// ".NAME.kvdexp-tmp-PID-COUNTER-RANDOM" beside the target. The target's name is shortened in it,
// so that a name near the file system's limit still leaves room for the rest.
std::string temporaryPath(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  const std::size_t slash = target.find_last_of('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  return target.substr(0, nameStart) + "." + target.substr(nameStart, 120) + kMarker +
         std::to_string(static_cast<long>(getpid())) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
         randomHex();
}

bool allOf(const std::string& text, std::size_t from, std::size_t to, const char* set) {
  if (from >= to) return false;
  for (std::size_t i = from; i < to; ++i)
    if (!std::strchr(set, text[i])) return false;
  return true;
}

// The process id in a temporary file's name, or 0 when the name is not one.
long processOfTemporary(const std::string& name) {
  if (name.empty() || name[0] != '.') return 0;
  const std::size_t marker = name.rfind(kMarker);
  if (marker == std::string::npos || marker == 0) return 0;
  const std::size_t pidStart = marker + sizeof kMarker - 1;
  const std::size_t pidEnd = name.find('-', pidStart);
  if (pidEnd == std::string::npos) return 0;
  const std::size_t counterEnd = name.find('-', pidEnd + 1);
  if (counterEnd == std::string::npos || name.size() - counterEnd - 1 != 16) return 0;
  if (!allOf(name, pidStart, pidEnd, "0123456789") || !allOf(name, pidEnd + 1, counterEnd, "0123456789") ||
      !allOf(name, counterEnd + 1, name.size(), "0123456789abcdef") || pidEnd - pidStart > 9)
    return 0;
  return std::stol(name.substr(pidStart, pidEnd - pidStart));
}

// Private folders: "kvdexp-WORD-PID-XXXXXX", the last part mkdtemp's.
constexpr char kFolderMarker[] = "kvdexp-";
constexpr std::size_t kFolderUniqueLength = 6;

// The process id in a private folder's name, or 0 when the name is not one.
long processOfPrivateFolder(const std::string& name) {
  const std::size_t markerLength = sizeof kFolderMarker - 1;
  if (name.compare(0, markerLength, kFolderMarker) != 0 || name.size() < markerLength + 4 + kFolderUniqueLength)
    return 0;
  const std::size_t unique = name.size() - kFolderUniqueLength;
  if (name[unique - 1] != '-') return 0;
  const std::size_t pidStart = name.rfind('-', unique - 2) + 1;
  if (!allOf(name, unique, name.size(),
             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") ||
      !allOf(name, markerLength, pidStart - 1, "abcdefghijklmnopqrstuvwxyz") ||
      !allOf(name, pidStart, unique - 1, "0123456789") || unique - 1 - pidStart > 9)
    return 0;
  return std::stol(name.substr(pidStart, unique - 1 - pidStart));
}

// Whether a process has ended but is not reaped yet: a run killed with its parent stays so
// where nothing reaps the orphans.
bool isZombie(long process) {
  const std::string path = "/proc/" + std::to_string(process) + "/stat";
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return false;
  char text[512];
  const std::size_t got = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  text[got] = '\0';
  const char* end = std::strrchr(text, ')');  // the state follows the name, which may hold anything
  return end && end[1] == ' ' && (end[2] == 'Z' || end[2] == 'X');
}

// Whether what a process left may go: it is another process, and it has ended. A process that
// still runs may still use it.
bool processIsGone(long owner) {
  if (owner <= 0 || owner == static_cast<long>(getpid())) return false;
  if (kill(static_cast<pid_t>(owner), 0) != 0) return errno == ESRCH;
  return isZombie(owner);
}

// Whether folder is seen for the first time in visited, which the caller's sweep keeps.
bool firstVisit(std::set<std::string>* visited, const std::string& folder) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  return visited->insert(folder).second;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// ---- Targets ----

const char* kindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

struct Target {
  std::string path;  // the file to replace or create, links followed
  bool exists = false;
  mode_t mode = 0;
};

// Follows links from path to the file they name; false with the reason when that is no regular
// file, or the links go round.
bool resolveTarget(const std::string& path, Target* target, std::string* reason) {
  std::string current = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info {};
    if (lstat(current.c_str(), &info) != 0) {
      if (errno != ENOENT) {
        *reason = std::strerror(errno);
        return false;
      }
      target->path = current;
      return true;
    }
    if (S_ISLNK(info.st_mode)) {
      std::string link(PATH_MAX, '\0');
      const ssize_t length = readlink(current.c_str(), link.data(), link.size());
      if (length < 0) {
        *reason = std::strerror(errno);
        return false;
      }
      link.resize(static_cast<std::size_t>(length));
      current = link[0] == '/' ? link : folderOf(current) + "/" + link;
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      *reason = std::strerror(EISDIR);
      return false;
    }
    if (!S_ISREG(info.st_mode)) {
      *reason = std::string("Is not a regular file (") + kindOf(info.st_mode) + ")";
      return false;
    }
    target->path = current;
    target->exists = true;
    target->mode = info.st_mode;
    return true;
  }
  *reason = std::strerror(ELOOP);
  return false;
}

// ---- Writing ----

bool fail(const std::string& path, const std::string& reason, std::string* error) {
  if (error) *error = path + ": " + reason;
  return false;
}

bool writeAllAt(int fd, const std::uint8_t* bytes, std::size_t size, off_t offset, int* code) {
  while (size > 0) {
    const ssize_t written = pwrite(fd, bytes, size, offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      *code = written < 0 ? errno : ENOSPC;
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
    offset += written;
  }
  return true;
}

bool readAllAt(int fd, std::uint8_t* bytes, std::size_t size, off_t offset, int* code) {
  while (size > 0) {
    const ssize_t got = pread(fd, bytes, size, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      *code = got < 0 ? errno : EIO;
      return false;
    }
    bytes += got;
    size -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

// After the rename the folder's entry must reach the disk too; a failure here loses nothing that
// the rename has not already made visible, so it is not reported.
void syncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

// Each folder is swept once per process, before the first temporary file goes into it.
void sweepOnce(const std::string& folder) {
  static std::set<std::string> swept;
  if (firstVisit(&swept, folder)) RemoveStaleTemporaries(folder);
}

// Creates a fresh temporary beside the target, listed in slot; its descriptor, or -1 with the
// reason.
int createTemporary(const Target& target, std::string* temporary, int* slot, std::string* reason) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    *temporary = temporaryPath(target.path);
    *slot = claimSlot(*temporary);
    if (*slot < 0) {
      *reason = "too many files are being written at once";
      return -1;
    }
    // 0666 under the umask: a new file gets the permissions any newly created file would. Open
    // for reading too, so that a file written in pieces can move what it holds.
    const int fd = open(temporary->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    const int code = errno;
    releaseSlot(*slot);
    if (code != EEXIST) {
      *reason = std::strerror(code);
      return -1;
    }
  }
  *reason = std::strerror(EEXIST);
  return -1;
}

// What goes into a temporary: fd's whole content written, or false with the system's error code.
// durable: the file goes to the disk once it is written.
using Content = std::function<bool(int fd, bool durable, int* code)>;

// Whether path lies in one of this process's private folders, which are removed with all they hold
// when the run ends (or by the next run, after a kill): nothing written there outlives the run,
// so it is renamed into place as any file but not flushed to the disk, nor is its folder.
bool inPrivateFolder(const std::string& path) {
  for (int i = 0; i < kSlots; ++i) {
    if (slots[i].state.load() != kLive || !slots[i].folder) continue;
    const std::size_t length = strnlen(slotPaths[i], PATH_MAX);
    if (path.size() > length + 1 && path.compare(0, length, slotPaths[i], length) == 0 && path[length] == '/' &&
        slots[i].state.load() == kLive)
      return true;
  }
  return false;
}

// Checks that size bytes are in the file and puts them on the disk when durable; closes fd. ok and
// code say how the writing went; false with the reason when it or anything here failed.
bool sealTemporary(int fd, const Target& target, std::size_t size, bool durable, bool ok, int code,
                   std::string* reason) {
  // A replaced file keeps the permissions it had.
  if (ok && target.exists && fchmod(fd, target.mode & 07777) != 0) ok = (code = errno, false);
  struct stat written {};
  if (ok && fstat(fd, &written) != 0) ok = (code = errno, false);
  if (ok && static_cast<std::uint64_t>(written.st_size) != size) {
    *reason = "only " + std::to_string(written.st_size) + " of " + std::to_string(size) +
              " bytes reached the file";
    ok = false;
  }
  if (ok && durable && fsync(fd) != 0) ok = (code = errno, false);
  if (close(fd) != 0 && ok) ok = (code = errno, false);
  if (!ok && code != 0) *reason = std::strerror(code);
  return ok;
}

// Writes the content, checks that size bytes are in the file and puts them on the disk (unless it
// is a private folder's); closes fd.
bool fillTemporary(int fd, const Target& target, std::size_t size, const Content& content,
                   std::string* reason) {
  int code = 0;
  const bool durable = !inPrivateFolder(target.path);
  const bool ok = content(fd, durable, &code);
  return sealTemporary(fd, target, size, durable, ok, code, reason);
}

// Writes, checks and fsyncs the content in a fresh temporary beside the target; the temporary is
// listed in slot. Nothing is left when it fails.
bool writeTemporary(const Target& target, std::size_t size, const Content& content, std::string* temporary,
                    int* slot, std::string* reason) {
  const int fd = createTemporary(target, temporary, slot, reason);
  if (fd < 0) return false;
  if (fillTemporary(fd, target, size, content, reason)) return true;
  unlink(temporary->c_str());
  releaseSlot(*slot);
  return false;
}

bool renameIntoPlace(const std::string& temporary, int slot, const std::string& target, std::string* reason) {
  beginRenaming();
  const bool ok = rename(temporary.c_str(), target.c_str()) == 0;
  const int code = errno;
  if (!ok) unlink(temporary.c_str());
  releaseSlot(slot);
  endRenaming();
  if (!ok) {
    *reason = std::strerror(code);
    return false;
  }
  if (!inPrivateFolder(target)) syncFolder(folderOf(target));
  return true;
}

}  // namespace

struct FileBatch::Waiting {
  std::string path;       // as given
  std::string target;     // absolute, links followed
  std::string temporary;  // absolute
  int slot = -1;
  long long size = 0;
  std::string note;  // the writer's, FileBatch::Describe
  ~Waiting() {
    if (slot < 0) return;
    unlink(temporary.c_str());
    releaseSlot(slot);
  }
};

struct FileBatch::Read {
  dev_t device = 0;
  ino_t inode = 0;
  std::string described;
};

namespace {

std::atomic<FileBatch*> commitHolder{nullptr};

// The old file at a target, kept under a second name while the batch is renamed into place, so
// that a failed rename can put it back. A hard link costs no room; where the file system has
// none, a copy is made. The second name is listed for an interrupt, which takes effect after the
// renames and must not leave it behind. Empty when there is no old file.
struct Kept {
  std::string path;
  int slot = -1;
  void Forget() {
    if (slot >= 0) releaseSlot(slot);
    path.clear();
    slot = -1;
  }
};

bool keepOldFile(const std::string& target, Kept* kept, std::string* reason) {
  struct stat info {};
  if (lstat(target.c_str(), &info) != 0) {
    if (errno == ENOENT) return true;
    *reason = std::strerror(errno);
    return false;
  }
  const std::string second = temporaryPath(target);
  const int listed = claimSlot(second);
  if (listed < 0) {
    *reason = "too many files are being written at once";
    return false;
  }
  if (link(target.c_str(), second.c_str()) == 0) {
    kept->path = second;
    kept->slot = listed;
    return true;
  }
  releaseSlot(listed);
  const int from = open(target.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) {
    *reason = std::strerror(errno);
    return false;
  }
  Target old;
  old.path = target;
  old.exists = true;
  old.mode = info.st_mode;
  std::string temporary;
  int slot = -1;
  const bool copied = writeTemporary(
      old, static_cast<std::size_t>(info.st_size),
      [&](int to, bool, int* code) {
        std::vector<std::uint8_t> buffer(1 << 16);
        off_t at = 0;
        for (;;) {
          const ssize_t got = pread(from, buffer.data(), buffer.size(), at);
          if (got < 0 && errno == EINTR) continue;
          if (got < 0) return *code = errno, false;
          if (got == 0) return true;
          if (!writeAllAt(to, buffer.data(), static_cast<std::size_t>(got), at, code)) return false;
          at += got;
        }
      },
      &temporary, &slot, reason);
  close(from);
  if (!copied) return false;
  kept->path = temporary;
  kept->slot = slot;
  return true;
}

}  // namespace

FileBatch::FileBatch() = default;
FileBatch::~FileBatch() { releaseFolders(); }

bool FileBatch::empty() const { return waiting.empty(); }

void FileBatch::releaseFolders() {
  for (const int fd : folderLocks) close(fd);  // closing the descriptor releases its lock
  folderLocks.clear();
}

void FileBatch::Drop() {
  waiting.clear();
  reads.clear();
  releaseFolders();
}

bool FileBatch::LockFolder(const std::string& folder, std::string* error) {
  const std::string path = folder.empty() ? "." : folder;
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(folder, std::strerror(errno), error);
  // A folder the batch holds already stays held: a second lock of it would wait for the first.
  struct stat wanted {};
  if (fstat(fd, &wanted) == 0)
    for (const int held : folderLocks) {
      struct stat info {};
      if (fstat(held, &info) == 0 && info.st_dev == wanted.st_dev && info.st_ino == wanted.st_ino) {
        close(fd);
        return true;
      }
    }
  while (flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int code = errno;
    close(fd);
    return fail(folder, std::strerror(code), error);
  }
  folderLocks.push_back(fd);
  return true;
}

void FileBatch::Reads(const std::string& path, const std::string& described) {
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0) return;
  reads.push_back({info.st_dev, info.st_ino, described});
}

std::string FileBatch::WaitingFile(const std::string& path) const {
  Target target;
  std::string reason;
  if (!resolveTarget(absolute(path), &target, &reason)) return {};
  for (auto file = waiting.rbegin(); file != waiting.rend(); ++file)
    if ((*file)->target == target.path) return (*file)->temporary;
  return {};
}

void FileBatch::Describe(const std::string& path, std::string note) {
  // The latest file given for this very path, as the writer gave it.
  for (auto file = waiting.rbegin(); file != waiting.rend(); ++file)
    if ((*file)->path == path) {
      (*file)->note = std::move(note);
      return;
    }
}

bool FileBatch::Waits(const std::string& path, long long* size, std::string* note) const {
  Target target;
  std::string reason;
  if (!resolveTarget(absolute(path), &target, &reason)) return false;
  for (auto file = waiting.rbegin(); file != waiting.rend(); ++file)
    if ((*file)->target == target.path) {
      *size = (*file)->size;
      *note = (*file)->note;
      return true;
    }
  return false;
}

bool FileBatch::HandOver() {
  FileBatch* holder = commitHolder.load();
  if (!holder || holder == this) return false;
  for (std::unique_ptr<Waiting>& file : waiting) holder->waiting.push_back(std::move(file));
  holder->reads.insert(holder->reads.end(), reads.begin(), reads.end());
  holder->folderLocks.insert(holder->folderLocks.end(), folderLocks.begin(), folderLocks.end());
  waiting.clear();
  reads.clear();
  folderLocks.clear();
  return true;
}

void HoldCommits(FileBatch* batch) { commitHolder.store(batch); }

std::vector<FileBatch::Failure> FileBatch::Commit() {
  std::vector<Failure> failures;
  // A file the run reads is never replaced, whatever name the run gave it.
  for (const std::unique_ptr<Waiting>& file : waiting) {
    struct stat info {};
    if (stat(file->target.c_str(), &info) != 0) continue;
    for (const Read& read : reads)
      if (read.device == info.st_dev && read.inode == info.st_ino) {
        failures.push_back({file->path, "it is " + read.described});
        break;
      }
  }
  if (!failures.empty()) {
    Drop();
    return failures;
  }

  // One rename after the other with an interrupt held back until the last: the files of a batch
  // appear together, or, when one cannot be renamed, the ones made are undone.
  beginRenaming();
  std::vector<Kept> kept(waiting.size());
  std::size_t renamed = 0;
  for (std::size_t i = 0; i < waiting.size() && failures.empty(); ++i) {
    std::string reason;
    if (!keepOldFile(waiting[i]->target, &kept[i], &reason)) failures.push_back({waiting[i]->path, reason});
  }
  for (; renamed < waiting.size() && failures.empty(); ++renamed) {
    Waiting& file = *waiting[renamed];
    if (rename(file.temporary.c_str(), file.target.c_str()) != 0) {
      failures.push_back({file.path, std::strerror(errno)});
      break;
    }
    releaseSlot(file.slot);
    file.slot = -1;
  }
  if (!failures.empty()) {
    while (renamed-- > 0) {
      const Waiting& file = *waiting[renamed];
      const bool undone = kept[renamed].path.empty()
                              ? unlink(file.target.c_str()) == 0
                              : rename(kept[renamed].path.c_str(), file.target.c_str()) == 0;
      if (undone) {
        kept[renamed].Forget();
      } else {
        failures.push_back({file.path, std::string("cannot put the old file back: ") + std::strerror(errno)});
      }
    }
  }
  std::set<std::string> folders;
  for (const std::unique_ptr<Waiting>& file : waiting) folders.insert(folderOf(file->target));
  waiting.clear();  // what was not renamed is removed
  endRenaming();
  // The names are settled: other runs may go on in the folders while the old files' second names
  // go and the folders' entries reach the disk. A failure there loses nothing that the renames
  // have not already made visible, so it is not reported.
  releaseFolders();
  for (Kept& old : kept) {
    if (!old.path.empty()) unlink(old.path.c_str());
    old.Forget();
  }
  for (const std::string& folder : folders) syncFolder(folder);
  reads.clear();
  return failures;
}

// The checked, fsynced temporary for path (written for target, links followed) waits in the batch,
// or without one replaces the target.
bool placeTemporary(const std::string& path, const std::string& target, const std::string& temporary, int slot,
                    std::size_t size, std::string* error, FileBatch* batch) {
  if (batch) {
    auto file = std::make_unique<FileBatch::Waiting>();
    file->path = path;
    file->target = target;
    file->temporary = temporary;
    file->slot = slot;
    file->size = static_cast<long long>(size);
    batch->waiting.push_back(std::move(file));
    return true;
  }
  std::string reason;
  if (!renameIntoPlace(temporary, slot, target, &reason)) return fail(path, reason, error);
  return true;
}

// What an open FileInPieces holds: its temporary, and how the pieces went.
struct FileInPieces::Written {
  std::string path;  // as given
  Target target;
  std::string temporary;
  int slot = -1;
  int fd = -1;
  bool durable = false;
  // One piece at a time goes into the file: writes into one file take the file's lock in the
  // kernel one after the other anyway, and a thread that waits here sleeps where one waiting
  // there would spin.
  std::mutex turn;
  std::atomic<int> failure{0};  // the error code of the first piece that failed
  std::atomic<std::size_t> total{0};
  std::atomic<std::size_t> end{0};  // the furthest byte written

  void Remove() {
    if (fd >= 0) close(fd);
    fd = -1;
    unlink(temporary.c_str());
    releaseSlot(slot);
  }
};

FileInPieces::FileInPieces() = default;

FileInPieces::~FileInPieces() {
  if (written) written->Remove();
}

bool FileInPieces::Open(const std::string& path, std::string* error) {
  if (written) written->Remove();
  written.reset();
  if (path.empty()) return fail("(empty path)", std::strerror(ENOENT), error);
  auto file = std::make_unique<Written>();
  file->path = path;
  std::string reason;
  // Absolute, so that a batch committed after the current folder changed still finds its files.
  if (!resolveTarget(absolute(path), &file->target, &reason)) return fail(path, reason, error);
  sweepOnce(folderOf(file->target.path));
  file->fd = createTemporary(file->target, &file->temporary, &file->slot, &reason);
  if (file->fd < 0) return fail(path, reason, error);
  file->durable = !inPrivateFolder(file->target.path);
  written = std::move(file);
  return true;
}

bool FileInPieces::Put(std::size_t offset, const std::uint8_t* bytes, std::size_t count) {
  if (!written || written->failure != 0) return false;
  Written& file = *written;
  int why = 0;
  {
    std::lock_guard<std::mutex> lock(file.turn);
    if (!writeAllAt(file.fd, bytes, count, static_cast<off_t>(offset), &why)) why = why ? why : EIO;
  }
  // A piece of a file bound for the disk then starts on its way there, outside that turn, so
  // that the disk works while later pieces are written and the fsync at the end waits only for
  // the last ones.
  if (why == 0 && file.durable && count > 0)
    (void)sync_file_range(file.fd, static_cast<off_t>(offset), static_cast<off_t>(count), SYNC_FILE_RANGE_WRITE);
  if (why != 0) {
    Fail(why);
    return false;
  }
  file.total += count;
  for (std::size_t seen = file.end; seen < offset + count && !file.end.compare_exchange_weak(seen, offset + count);) {
  }
  return true;
}

bool FileInPieces::Rewrite(std::size_t offset, const std::uint8_t* bytes, std::size_t count) {
  if (!written || written->failure != 0) return false;
  Written& file = *written;
  int why = 0;
  if (offset > file.end || count > file.end - offset) why = EINVAL;
  if (why == 0) {
    std::lock_guard<std::mutex> lock(file.turn);
    if (!writeAllAt(file.fd, bytes, count, static_cast<off_t>(offset), &why)) why = why ? why : EIO;
  }
  if (why == 0) return true;
  Fail(why);
  return false;
}

bool FileInPieces::Move(std::size_t from, std::size_t to, std::size_t count) {
  if (!written || written->failure != 0) return false;
  Written& file = *written;
  int why = 0;
  if (to < from || from > file.end || count != file.end - from) why = EINVAL;
  if (why == 0 && to > from && count > 0) {
    std::lock_guard<std::mutex> lock(file.turn);
    // From the end back, so that every stretch is read before the stretch moved behind it lands on
    // it.
    constexpr std::size_t kStretch = std::size_t{1} << 20;
    std::vector<std::uint8_t> stretch(std::min(count, kStretch));
    for (std::size_t left = count; left > 0 && why == 0;) {
      const std::size_t n = std::min(left, stretch.size());
      left -= n;
      if (!readAllAt(file.fd, stretch.data(), n, static_cast<off_t>(from + left), &why) ||
          !writeAllAt(file.fd, stretch.data(), n, static_cast<off_t>(to + left), &why))
        why = why ? why : EIO;
    }
    if (why == 0 && file.durable)
      (void)sync_file_range(file.fd, static_cast<off_t>(to), static_cast<off_t>(count),
                            SYNC_FILE_RANGE_WRITE);
  }
  if (why != 0) {
    Fail(why);
    return false;
  }
  file.end = to + count;
  return true;
}

void FileInPieces::Fail(int code) {
  if (!written) return;
  int none = 0;
  written->failure.compare_exchange_strong(none, code);
}

bool FileInPieces::Finish(std::size_t size, std::string* error, FileBatch* batch) {
  if (!written) return fail("(no file)", std::strerror(EBADF), error);
  std::unique_ptr<Written> file = std::move(written);
  // The first piece that failed decides the reason; the pieces must cover every byte once.
  int code = file->failure;
  if (code == 0 && file->end > size) code = EINVAL;
  if (code == 0 && file->total != size) code = EIO;
  std::string reason;
  const int fd = file->fd;
  file->fd = -1;
  if (!sealTemporary(fd, file->target, size, file->durable, code == 0, code, &reason)) {
    file->Remove();
    return fail(file->path, reason, error);
  }
  const int slot = file->slot;
  file->slot = -1;
  return placeTemporary(file->path, file->target.path, file->temporary, slot, size, error, batch);
}

bool WriteFileAtomically(const std::string& path, const std::uint8_t* bytes, std::size_t size,
                         std::string* error, FileBatch* batch) {
  FileInPieces file;
  if (!file.Open(path, error)) return false;
  (void)file.Put(0, bytes, size);
  return file.Finish(size, error, batch);
}

std::string WriteTargetRefusal(const std::string& path) {
  if (path.empty()) return std::strerror(ENOENT);
  Target target;
  std::string reason;
  if (!resolveTarget(path, &target, &reason)) return reason;
  if (target.exists) return {};
  struct stat folder {};
  if (stat(folderOf(target.path).c_str(), &folder) != 0) return std::strerror(errno);
  if (!S_ISDIR(folder.st_mode)) return std::strerror(ENOTDIR);
  return {};
}

std::string ResolveWriteTarget(const std::string& path) {
  Target target;
  std::string reason;
  return resolveTarget(path, &target, &reason) ? target.path : path;
}

bool IsSameWriteTarget(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  if (stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0)
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  namespace fs = std::filesystem;
  std::error_code failed;
  const fs::path one = fs::weakly_canonical(fs::absolute(ResolveWriteTarget(a), failed), failed);
  if (failed) return false;
  const fs::path other = fs::weakly_canonical(fs::absolute(ResolveWriteTarget(b), failed), failed);
  return !failed && one == other;
}

bool IsTemporaryFileName(const std::string& name) { return processOfTemporary(name) > 0; }

// Lists folder and hands each entry whose name gives the id of a process that is gone to remove,
// with what lstat says of it; the count it removed.
template <typename OwnerOf, typename Remove>
int removeLeftBehind(const std::string& folder, OwnerOf ownerOf, Remove remove) {
  DIR* listing = opendir(folder.c_str());
  if (!listing) return 0;
  int removed = 0;
  while (const dirent* entry = readdir(listing)) {
    struct stat info {};
    if (!processIsGone(ownerOf(entry->d_name)) ||
        fstatat(dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    if (remove(dirfd(listing), entry->d_name, info)) ++removed;
  }
  closedir(listing);
  return removed;
}

int RemoveStaleTemporaries(const std::string& folder) {
  return removeLeftBehind(folder, processOfTemporary, [](int at, const char* name, const struct stat& info) {
    return S_ISREG(info.st_mode) && unlinkat(at, name, 0) == 0;
  });
}

bool IsPrivateFolderName(const std::string& name) { return processOfPrivateFolder(name) > 0; }

int RemoveStalePrivateFolders(const std::string& base) {
  return removeLeftBehind(base, processOfPrivateFolder, [](int at, const char* name, const struct stat& info) {
    // Only a folder, not a link to one, and only this user's: the system's temporary folder is
    // shared by every user.
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return false;
    removeTreeNow(at, name, 0);
    struct stat after {};
    return fstatat(at, name, &after, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
  });
}

std::string MakePrivateFolder(const std::string& base, const std::string& prefix) {
  static std::set<std::string> swept;
  if (firstVisit(&swept, absolute(base))) RemoveStalePrivateFolders(base);
  std::string pattern =
      base + "/" + prefix + "-" + std::to_string(static_cast<long>(getpid())) + "-" +
      std::string(kFolderUniqueLength, 'X');
  // An interrupt between making the folder and listing it for removal waits until it is listed.
  sigset_t interrupts, previous;
  sigemptyset(&interrupts);
  sigaddset(&interrupts, SIGINT);
  sigaddset(&interrupts, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &interrupts, &previous);
  const bool made = mkdtemp(pattern.data()) != nullptr;
  const int code = errno;
  if (made) RemoveFolderOnInterrupt(pattern);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = code;
  return made ? pattern : std::string();
}

bool RemoveFolderOnInterrupt(const std::string& folder) { return claimSlot(folder, true) >= 0; }

void ForgetFolderOnInterrupt(const std::string& folder) {
  const std::string path = absolute(folder);
  for (int i = 0; i < kSlots; ++i)
    if (slots[i].state.load() == kLive && slots[i].folder && path == slotPaths[i]) {
      slots[i].state.store(kFree);
      return;
    }
}

void RemovePrivateFolders() {
  for (int i = 0; i < kSlots; ++i) {
    if (slots[i].state.load() != kLive || !slots[i].folder) continue;
    removeTreeNow(AT_FDCWD, slotPaths[i], 0);
    slots[i].state.store(kFree);
  }
}

bool RemoveTemporaryFilesForSignal(int signal) {
  // The signal is noted first, so that a rename ending meanwhile still sees it.
  deferredSignal.store(signal);
  int state = renameState.load();
  for (;;) {
    if (state & ~kEnding) return false;
    if (renameState.compare_exchange_weak(state, state | kEnding)) break;
  }
  deferredSignal.store(0);
  for (int i = 0; i < kSlots; ++i) {
    if (slots[i].state.load() != kLive) continue;
    if (slots[i].folder)
      removeTreeNow(AT_FDCWD, slotPaths[i], 0);
    else
      unlink(slotPaths[i]);
  }
  return true;
}
