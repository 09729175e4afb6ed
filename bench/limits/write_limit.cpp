// The machine's own limit for a run's input and output, for the side-by-side benchmark: maps and
// touches every page of the input files, then writes the bytes of the output files again as the
// exporter does (a temporary file beside each, written, flushed to disk, renamed over the
// target, then each folder flushed), and prints the two times in milliseconds.
//
//     kvdexp_write_limit INPUT... -- OUTPUT...
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

double milliseconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Returns false so that callers can report and leave in one statement. perror prints the current
// errno, so this has to come right after the call that failed.
bool fail(const std::string& what) {
  std::perror(what.c_str());
  return false;
}

bool touch(const std::string& path, unsigned long& sum) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(path);
  struct stat info;
  if (fstat(fd, &info) != 0) return fail(path);
  const std::size_t size = static_cast<std::size_t>(info.st_size);
  // mmap refuses a length of 0, so an empty file counts as touched without being mapped.
  if (size > 0) {
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) return fail(path);
    const auto* bytes = static_cast<const unsigned char*>(map);
    // One byte in each 4096 is enough to bring its page in: a file of 5000 bytes is read at 0 and
    // 4096. The sum is printed at the end, which keeps the compiler from dropping the reads.
    for (std::size_t at = 0; at < size; at += 4096) sum += bytes[at];
    munmap(map, size);
  }
  close(fd);
  return true;
}

bool readWhole(const std::string& path, std::vector<char>& bytes) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return fail(path);
  std::fseek(file, 0, SEEK_END);
  bytes.resize(static_cast<std::size_t>(std::ftell(file)));
  std::fseek(file, 0, SEEK_SET);
  const bool whole = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
  std::fclose(file);
  return whole || fail(path);
}

bool writeThrough(const std::string& path, const std::vector<char>& bytes) {
  const std::string temporary = path + ".limit-tmp";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(temporary);
  // write may take fewer bytes than it was offered, so the loop goes on from where it stopped.
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t put = write(fd, bytes.data() + at, bytes.size() - at);
    if (put <= 0) return fail(temporary);
    at += static_cast<std::size_t>(put);
  }
  // The data is flushed before the rename, so the final name does not come to stand for content
  // that is not yet on disk.
  if (fsync(fd) != 0 || close(fd) != 0) return fail(temporary);
  return rename(temporary.c_str(), path.c_str()) == 0 || fail(path);
}

// "out/a.kvd" gives "out", "/a.kvd" gives "/", and a bare "a.kvd" gives ".", each of which open
// accepts as a folder.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> inputs, outputs;
  bool afterDash = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // Only the first "--" separates; a later one is taken as an output's name.
    if (argument == "--" && !afterDash) {
      afterDash = true;
      continue;
    }
    (afterDash ? outputs : inputs).push_back(argument);
  }
  if (!afterDash || outputs.empty()) {
    std::fprintf(stderr, "usage: kvdexp_write_limit INPUT... -- OUTPUT...\n");
    return 2;
  }

  unsigned long sum = 0;
  const auto touchStart = std::chrono::steady_clock::now();
  for (const std::string& input : inputs)
    if (!touch(input, sum)) return 1;
  const double touched = milliseconds(touchStart);

  // All contents are read into memory before the write clock starts, so reading them is not part
  // of the write time.
  std::vector<std::vector<char>> contents(outputs.size());
  for (std::size_t i = 0; i < outputs.size(); ++i)
    if (!readWhole(outputs[i], contents[i])) return 1;
  const auto writeStart = std::chrono::steady_clock::now();
  // A set, so a folder holding several outputs is flushed once.
  std::set<std::string> folders;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    // The copy goes to a name of its own, "out.kvd.limit" for "out.kvd", and the exporter's output
    // stays as it is.
    if (!writeThrough(outputs[i] + ".limit", contents[i])) return 1;
    folders.insert(folderOf(outputs[i]));
  }
  // Flushing a folder makes the renames inside it durable, so it comes after all of them and
  // within the measured time.
  for (const std::string& folder : folders) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) {
      fail(folder);
      return 1;
    }
    close(fd);
  }
  const double written = milliseconds(writeStart);
  std::printf("touch_ms %.3f write_ms %.3f checksum %lu\n", touched, written, sum % 10);
  return 0;
}
