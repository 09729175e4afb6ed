// Writing a whole file so that the target is either the complete new file or what was there
// before: the bytes go to a temporary file beside the target, which replaces the target only
// once every byte is written, flushed to disk and the file closed cleanly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// False when the file could not be written; error then reads "PATH: <the system's reason>", any
// temporary file is gone and the target is untouched.
bool WriteFileAtomically(const std::string& path, const std::uint8_t* bytes, std::size_t size,
                         std::string* error);
inline bool WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes,
                                std::string* error) {
  return WriteFileAtomically(path, bytes.data(), bytes.size(), error);
}
