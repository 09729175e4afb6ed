// A file mapped read-only into memory, with zeroed readable bytes after its end so that parsers
// that read ahead in blocks (simdjson) can run over it in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class MappedFile {
 public:
  static constexpr std::size_t kReadPadding = 64;

  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // When the file's pages are read in: all of them at once, in the background, for a reader that
  // goes through all of it, or each as it is first read, for one that looks at a few parts of a
  // long file. Either way a page comes into the mapping when it is first read.
  enum class Pages { kAllNow, kAsRead };

  // Maps the whole file; on failure error holds the reason (without the path).
  bool Open(const std::string& path, std::string* error, Pages pages = Pages::kAllNow);
  const std::uint8_t* data() const { return bytes; }
  // Lets go of the whole pages of the file that lie within these bytes, where they lie in this
  // mapping: they are read in again from the file when they are read again. Bytes elsewhere are
  // left alone.
  void Release(const std::uint8_t* begin, std::size_t count) const;
  std::size_t size() const { return length; }

 private:
  std::uint8_t* bytes = nullptr;
  std::size_t length = 0;
  std::size_t reserved = 0;  // the whole mapping: the file, then the padding pages
};
