// Textures embedded in an Assimp scene as image files (see embedded_textures.h).
#include "scene/embedded_textures.h"

#include <assimp/texture.h>

#include <cctype>
#include <vector>

namespace scene {
namespace {

// Uncompressed texels as a 32-bit TGA, which the texture conversion reads like any other image.
std::vector<std::uint8_t> encodeTga(const aiTexture* tex) {
  std::vector<std::uint8_t> out(18, 0);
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

void EmbeddedTextureFile(const aiTexture* tex, std::vector<std::uint8_t>& bytes, std::string& extension) {
  extension.clear();
  if (tex->mHeight == 0) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(tex->pcData);
    bytes.assign(raw, raw + tex->mWidth);
    // The hint is the file's own text: only its letters and digits make the extension.
    for (std::size_t i = 0; i < sizeof tex->achFormatHint && tex->achFormatHint[i]; ++i)
      if (std::isalnum(static_cast<unsigned char>(tex->achFormatHint[i])))
        extension += static_cast<char>(std::tolower(static_cast<unsigned char>(tex->achFormatHint[i])));
    if (extension.empty()) extension = "png";
    if (extension == "jpeg") extension = "jpg";
  } else {
    bytes = encodeTga(tex);
    extension = "tga";
  }
}

}  // namespace scene
