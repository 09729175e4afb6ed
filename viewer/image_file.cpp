// DevIL keeps one current image and one error stack for the whole process (the plug-in's
// texture conversion shares them), so each call here makes its own image, leaves no global
// setting changed and deletes the image before it returns.
#include "viewer/image_file.h"

#include <IL/il.h>
#include <IL/ilu.h>

#include <cstring>
#include <vector>

#include "io/atomic_file.h"

namespace viewer {

namespace {

void initDevil() {
  static const bool ready = [] {
    ilInit();
    iluInit();
    return true;
  }();
  (void)ready;
}

std::string devilError() {
  const ILenum first = ilGetError();
  while (ilGetError() != IL_NO_ERROR) {
  }
  if (first == IL_NO_ERROR) return "unknown reason";
  const char* text = iluErrorString(first);
  return text && *text ? text : "unknown reason";
}

// A DevIL image bound for the lifetime of this object.
class BoundImage {
 public:
  BoundImage() {
    initDevil();
    while (ilGetError() != IL_NO_ERROR) {
    }
    ilGenImages(1, &name);
    ilBindImage(name);
  }
  ~BoundImage() { ilDeleteImages(1, &name); }
  BoundImage(const BoundImage&) = delete;
  BoundImage& operator=(const BoundImage&) = delete;

 private:
  ILuint name = 0;
};

}  // namespace

bool ReadImageFile(const std::string& path, ViewImage* image, std::string* error) {
  BoundImage bound;
  if (!ilLoadImage(path.c_str()) || !ilConvertImage(IL_RGBA, IL_UNSIGNED_BYTE)) {
    *error = path + ": " + devilError();
    return false;
  }
  // Formats differ in which row they store first; the image says which it has.
  if (ilGetInteger(IL_IMAGE_ORIGIN) == IL_ORIGIN_LOWER_LEFT) iluFlipImage();
  image->width = ilGetInteger(IL_IMAGE_WIDTH);
  image->height = ilGetInteger(IL_IMAGE_HEIGHT);
  const std::size_t bytes = static_cast<std::size_t>(image->width) * image->height * 4;
  image->rgba.assign(ilGetData(), ilGetData() + bytes);
  return true;
}

bool WritePngFile(const std::string& path, const ViewImage& image, std::string* error) {
  BoundImage bound;
  std::vector<std::uint8_t> pixels = image.rgba;
  if (!ilTexImage(image.width, image.height, 1, 4, IL_RGBA, IL_UNSIGNED_BYTE, pixels.data())) {
    *error = path + ": " + devilError();
    return false;
  }
  ilRegisterOrigin(IL_ORIGIN_UPPER_LEFT);
  // Room for the pixels stored without compression, a filter byte a row and the chunks around.
  std::vector<std::uint8_t> bytes(pixels.size() + pixels.size() / 8 + static_cast<std::size_t>(image.height) +
                                  4096);
  const ILuint written = ilSaveL(IL_PNG, bytes.data(), static_cast<ILuint>(bytes.size()));
  if (written == 0) {
    *error = path + ": " + devilError();
    return false;
  }
  bytes.resize(written);
  return WriteFileAtomically(path, bytes, error);
}

}  // namespace viewer
