// Texture files behind the host's bitmap maps, for the interchange readers: names that files give
// resolve against the scene file's folder, and images embedded in a file are written once into a
// cache folder, named by their content, so that the texture conversion reads them like any other.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace scene {

// The file a texture name stands for: relative names start from the scene file's folder, and a
// name that does not exist there (often the author's absolute path) is tried beside the file.
std::string ResolveTexturePath(const std::filesystem::path& folder, const std::string& name);

// Writes an embedded image file (its bytes, in the format the extension names) into the cache
// unless it is there already, and returns its path, or "" with error set. The file is named after
// the image's own name (its stem; "embedded" without one) and a hash of its bytes.
std::string CacheEmbeddedTexture(const unsigned char* bytes, std::size_t size, const std::string& imageName,
                                 const std::string& extension, std::string* error);

}  // namespace scene
