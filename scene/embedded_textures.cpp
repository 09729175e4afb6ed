// Textures embedded in an Assimp scene, handed to the cache of embedded images
// (scene/texture_files.h) as the bytes of an image file.
#include "scene/embedded_textures.h"
#include "scene/texture_files.h"

#include <assimp/texture.h>

#include <vector>

namespace scene {
namespace {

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
  return CacheEmbeddedTexture(bytes.data(), bytes.size(), tex->mFilename.C_Str(), extension, error);
}

}  // namespace scene
