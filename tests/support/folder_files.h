// Test support: the files of a folder as a test looks at them, by name and by their whole text.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "io/atomic_file.h"

namespace kvdtest {

inline std::string ContentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The names in folder, without the folder.
inline std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// The names in folder that are the file writer's temporary files.
inline std::vector<std::string> TemporariesIn(const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& name : NamesIn(folder))
    if (IsTemporaryFileName(name)) found.push_back(name);
  return found;
}

}  // namespace kvdtest
