// Read-only file mappings (see mapped_file.h).
#include "io/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

MappedFile::~MappedFile() {
  if (bytes) munmap(bytes, reserved);
}

bool MappedFile::Open(const std::string& path, std::string* error, Pages pages) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (error) *error = S_ISDIR(info.st_mode) ? "is a folder" : "is not a regular file";
    close(fd);
    return false;
  }
  const std::size_t size = static_cast<std::size_t>(info.st_size);
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t total = (size + kReadPadding + page - 1) / page * page;
  // Anonymous zero pages first, then the file mapped over their start: the bytes after the end of
  // the file, up to the padding, read as zeros however the file's size falls on a page.
  void* area = mmap(nullptr, total, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) {
    if (error) *error = std::strerror(errno);
    close(fd);
    return false;
  }
  if (size > 0 && mmap(area, size, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED) {
    if (error) *error = std::strerror(errno);
    munmap(area, total);
    close(fd);
    return false;
  }
  // The whole file is asked of the disk at once, in the background; its pages come into the
  // mapping as each is first read, on whichever thread reads it, not all on this one now.
  if (pages == Pages::kAllNow && size > 0) madvise(area, size, MADV_WILLNEED);
  close(fd);
  if (bytes) munmap(bytes, reserved);
  bytes = static_cast<std::uint8_t*>(area);
  length = size;
  reserved = total;
  return true;
}

void MappedFile::Release(const std::uint8_t* begin, std::size_t count) const {
  const auto from = reinterpret_cast<std::uintptr_t>(begin);
  const auto start = reinterpret_cast<std::uintptr_t>(bytes);
  if (!bytes || from < start || from >= start + length) return;
  const std::uintptr_t end = from + std::min(count, static_cast<std::size_t>(start + length - from));
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  // Whole pages only: the bytes around the range on its first and last page may still be wanted.
  const std::uintptr_t first = (from + page - 1) / page * page, last = end / page * page;
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}
