// The viewer as the command reaches it: libkvdview.so, opened when a model is to be shown, so
// that an export, or any other command, never loads the window system, OpenGL or DevIL's image
// libraries for it. The door is a table of the viewer's entry points (their comments are in the
// headers of viewer/); the types they take are plain records of those headers.
#pragma once

#include <string>

#include "viewer/pictures.h"
#include "viewer/view_scene.h"
#include "viewer/window.h"

namespace viewer {

struct Door {
  bool (*displayAvailable)(std::string* reason);
  bool (*loadViewScene)(const std::string& modelPath, const std::string& bonesPath, ViewScene* scene,
                        std::string* error);
  bool (*runViewerWindow)(const ViewScene& scene, const WindowRequest& request, std::string* error);
  bool (*renderPicture)(const ViewScene& scene, const PictureRequest& request, ViewImage* picture,
                        std::string* error);
  bool (*writePngFile)(const std::string& path, const ViewImage& image, std::string* error);
  bool (*readImageFile)(const std::string& path, ViewImage* image, std::string* error);
};

}  // namespace viewer

// The one symbol libkvdview.so is opened for.
extern "C" const viewer::Door* KvdexpViewer();
