// Textures embedded in an Assimp scene as the bytes of image files, for the interchange record's
// images (scene/assimp_interchange.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct aiTexture;

namespace scene {

// The embedded texture as an image file and the extension of its kind: compressed images keep
// their bytes, raw texels become a TGA.
void EmbeddedTextureFile(const aiTexture* tex, std::vector<std::uint8_t>& bytes, std::string& extension);

}  // namespace scene
