// Test support: a full disk. A small tmpfs is mounted in a mount namespace private to a child
// process, which runs the check and reports back; the test's own view of the folder is unchanged.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace kvdtest {

struct SmallDiskRun {
  bool mounted = false;  // false where this process may not mount (no root, no user namespaces)
  std::string failure;   // what the check found wrong; empty when it held
};

// Mounts a tmpfs of the given size on folder (an existing, empty folder) for a child process and
// runs check there; check returns what it found wrong, or an empty text. The tmpfs and all on it
// are gone when this returns.
SmallDiskRun OnSmallDisk(const std::string& folder, std::size_t bytes, const std::function<std::string()>& check);

}  // namespace kvdtest
