// Textures embedded in an interchange file, made files of their own for the host's materials to
// name (scene/assimp_loader.cpp).
#pragma once

#include <string>

struct aiTexture;

namespace scene {

// Writes an embedded texture once into the cache folder ($XDG_CACHE_HOME/kvdexp/textures, else
// ~/.cache/kvdexp/textures), named by its content, and returns its path; compressed images keep
// their bytes, raw texels become a TGA. Empty with error set when it cannot be written.
std::string CacheEmbeddedTexture(const aiTexture* tex, std::string* error);

}  // namespace scene
