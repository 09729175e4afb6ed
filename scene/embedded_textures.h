// Textures embedded in an interchange file, made files of their own for the host's materials to
// name (scene/assimp_loader.cpp).
#pragma once

#include <string>

struct aiTexture;

namespace scene {

// Writes an embedded texture once into the cache of embedded images (scene/texture_files.h) and
// returns its path; compressed images keep their bytes, raw texels become a TGA. Empty with error set when it cannot be written.
std::string CacheEmbeddedTexture(const aiTexture* tex, std::string* error);

}  // namespace scene
