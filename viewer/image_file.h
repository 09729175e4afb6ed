// Reading and writing the viewer's pictures with DevIL: material images beside a model file, and
// the PNG files of `kvdexp view --png`.
#pragma once

#include <string>

#include "viewer/view_scene.h"

namespace viewer {

// Any image DevIL reads, as 8-bit RGBA with the top row first; error names the path and reason.
bool ReadImageFile(const std::string& path, ViewImage* image, std::string* error);
// Writes a PNG through a temporary file beside path, renamed over it once complete.
bool WritePngFile(const std::string& path, const ViewImage& image, std::string* error);

}  // namespace viewer
