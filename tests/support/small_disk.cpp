/*
 * Runs a check on a tmpfs of limited size that only a forked child can see. The child mounts it,
 * runs the check and sends any failure text through a pipe; its exit status tells the parent
 * whether the mount, the check or neither failed.
 */
#include "tests/support/small_disk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace kvdtest {

namespace {

constexpr int kCannotMount = 77;

bool writeProcFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// A mount namespace of our own: directly as root, else inside a user namespace where this user
// is root.
bool enterPrivateMountNamespace() {
  if (unshare(CLONE_NEWNS) != 0) {
    // Read before unshare, because inside a new user namespace without mappings these calls no
    // longer give the outer ids.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // For a user without privileges the kernel refuses gid_map until setgroups is denied, so this
    // comes first.
    writeProcFile("/proc/self/setgroups", "deny");
    if (!writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
  }
  // Nothing mounted here may show outside.
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

}  // namespace

SmallDiskRun OnSmallDisk(const std::string& folder, std::size_t bytes, const std::function<std::string()>& check) {
  SmallDiskRun run;
  int report[2];
  if (pipe(report) != 0) {
    run.failure = "cannot make a pipe";
    return run;
  }
  // Otherwise output still buffered here would exist in both processes and could be printed twice.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    const std::string size = "size=" + std::to_string(bytes);
    if (!enterPrivateMountNamespace() || mount("tmpfs", folder.c_str(), "tmpfs", 0, size.c_str()) != 0)
      _exit(kCannotMount);
    const std::string failure = check();
    if (!failure.empty()) (void)!write(report[1], failure.data(), failure.size());
    _exit(failure.empty() ? 0 : 1);
  }
  // While the parent holds a write end, the read loop below would never see the end of the pipe.
  close(report[1]);
  if (child < 0) {
    close(report[0]);
    run.failure = "cannot fork";
    return run;
  }
  char buffer[4096];
  ssize_t got;
  while ((got = read(report[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
    if (got > 0) run.failure.append(buffer, static_cast<std::size_t>(got));
  close(report[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A failed check exits with 1, so 77 leaves mounted false and failure empty.
  if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotMount) return run;
  run.mounted = true;
  if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0) && run.failure.empty())
    run.failure = "the check ended abnormally";
  return run;
}

}  // namespace kvdtest
