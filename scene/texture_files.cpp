// Texture names and the cache of embedded images (see texture_files.h).
#include "scene/texture_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace scene {
namespace {

namespace fs = std::filesystem;

std::string CacheFolder() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
    return std::string(xdg) + "/kvdexp/textures";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.cache/kvdexp/textures";
  return (fs::temp_directory_path() / "kvdexp-textures").string();
}

std::string ContentHash(const unsigned char* bytes, std::size_t size) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (std::size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

}  // namespace

std::string ResolveTexturePath(const fs::path& folder, const std::string& name) {
  std::string portable = name;
  std::replace(portable.begin(), portable.end(), '\\', '/');
  fs::path candidate = portable;
  if (candidate.is_relative()) candidate = folder / candidate;
  std::error_code ec;
  if (!fs::exists(candidate, ec)) {
    // Files often name textures by the author's absolute paths: try the name beside the file.
    fs::path beside = folder / fs::path(portable).filename();
    if (fs::exists(beside, ec)) candidate = beside;
  }
  return candidate.lexically_normal().string();
}

std::string CacheEmbeddedTexture(const unsigned char* bytes, std::size_t size, const std::string& imageName,
                                 const std::string& extension, std::string* error) {
  std::string name = imageName.empty() ? "embedded" : fs::path(imageName).stem().string();
  fs::path folder = CacheFolder();
  fs::path target = folder / (name + "-" + ContentHash(bytes, size) + "." + extension);
  std::error_code ec;
  if (fs::exists(target, ec)) return target.string();
  fs::create_directories(folder, ec);
  fs::path temporary = target;
  temporary += ".part";
  std::ofstream out(temporary, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  out.close();
  if (!out || (fs::rename(temporary, target, ec), ec)) {
    fs::remove(temporary, ec);
    if (error) *error = "cannot write embedded texture " + target.string();
    return {};
  }
  return target.string();
}

}  // namespace scene
