// Texture files behind the host's bitmap maps, for the interchange readers: the file a texture
// name stands for, and the folder private to one loaded scene that holds the images embedded in
// its file as files of their own, so that the texture conversion reads them like any other.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace scene {

// The file a texture name stands for, the first that exists of: the name as given (a relative
// name starts from the scene file's folder, backslashes separate folders); the same path with
// letter case ignored; the file name alone beside the scene file, letter case ignored (files made
// on Windows spell names in other cases and keep the author's drive paths, "D:\art\wood.tga").
// When none exists, the name as given (under the scene's folder when relative), so that the
// conversion reports it missing by the name the scene file gives.
std::string ResolveTexturePath(const std::filesystem::path& folder, const std::string& name);

// The title of an embedded image's file, which becomes the title of its PNG beside the model: the
// image's own name without folder and image extension when the file gives one, else the scene
// file's title and the material's name ("jeep1" and "Material01" give "jeep1_Material01").
std::string EmbeddedImageTitle(const std::string& imageName, const std::string& sceneTitle,
                               const std::string& materialName);

// The images embedded in one scene file as files: a folder of the system's temporary folder
// that no other process uses, made on the first image and removed with everything in it when
// the scene that names its files goes.
class EmbeddedImageFolder {
 public:
  EmbeddedImageFolder() = default;
  ~EmbeddedImageFolder();
  EmbeddedImageFolder(const EmbeddedImageFolder&) = delete;
  EmbeddedImageFolder& operator=(const EmbeddedImageFolder&) = delete;

  // Writes an image file's bytes as TITLE.EXTENSION, each image in a folder of its own so that
  // images of one title keep apart, and returns its path; "" with error set when it cannot. The
  // extension is the one the bytes' signature names (PNG, JPEG, BMP, GIF, DDS, PSD), else the
  // one given.
  std::string Write(const unsigned char* bytes, std::size_t size, const std::string& title,
                    const std::string& extension, std::string* error);
  // The folder, or "" before the first image.
  const std::string& Path() const { return root; }

 private:
  std::string root;
  unsigned count = 0;
};

}  // namespace scene
