// The cache of textures embedded in interchange files: each is written once, named by its
// content, into the user's cache folder, so that the texture conversion can read it from a file
// like any other texture.
#include "scene/embedded_textures.h"

#include <assimp/texture.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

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

// Uncompressed texels as a 32-bit TGA, which the texture conversion reads like any other image.
std::vector<unsigned char> EncodeTga(const aiTexture* tex) {
  std::vector<unsigned char> out(18, 0);
  out[2] = 2;  // uncompressed true colour
  out[12] = tex->mWidth & 0xff, out[13] = (tex->mWidth >> 8) & 0xff;
  out[14] = tex->mHeight & 0xff, out[15] = (tex->mHeight >> 8) & 0xff;
  out[16] = 32, out[17] = 0x28;  // 8 alpha bits, top-left origin
  for (unsigned i = 0; i < tex->mWidth * tex->mHeight; ++i) {
    const aiTexel& t = tex->pcData[i];
    out.insert(out.end(), {t.b, t.g, t.r, t.a});
  }
  return out;
}

}  // namespace

std::string CacheEmbeddedTexture(const aiTexture* tex, std::string* error) {
  std::vector<unsigned char> bytes;
  std::string extension;
  if (tex->mHeight == 0) {
    const auto* raw = reinterpret_cast<const unsigned char*>(tex->pcData);
    bytes.assign(raw, raw + tex->mWidth);
    extension = tex->achFormatHint[0] ? std::string(tex->achFormatHint) : "png";
    if (extension == "jpeg") extension = "jpg";
  } else {
    bytes = EncodeTga(tex);
    extension = "tga";
  }
  std::string name = tex->mFilename.length ? fs::path(tex->mFilename.C_Str()).stem().string() : "embedded";
  fs::path folder = CacheFolder();
  fs::path target = folder / (name + "-" + ContentHash(bytes.data(), bytes.size()) + "." + extension);
  std::error_code ec;
  if (fs::exists(target, ec)) return target.string();
  fs::create_directories(folder, ec);
  fs::path temporary = target;
  temporary += ".part";
  std::ofstream out(temporary, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out || (fs::rename(temporary, target, ec), ec)) {
    fs::remove(temporary, ec);
    if (error) *error = "cannot write embedded texture " + target.string();
    return {};
  }
  return target.string();
}

}  // namespace scene
