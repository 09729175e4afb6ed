// Textures embedded in an interchange file, made files of their own for the host's materials to
// name (scene/assimp_loader.cpp).
#pragma once

#include <string>

#include "scene/texture_files.h"

struct aiTexture;

namespace scene {

// Writes an embedded texture into the scene's folder of embedded images as TITLE and the
// format's extension, and returns its path; compressed images keep their bytes, raw texels
// become a TGA. Empty with error set when it cannot be written.
std::string WriteEmbeddedTexture(const aiTexture* tex, const std::string& title, EmbeddedImageFolder& folder,
                                 std::string* error);

}  // namespace scene
