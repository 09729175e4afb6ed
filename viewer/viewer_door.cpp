// The door of libkvdview.so (see viewer/viewer_door.h).
#include "viewer/viewer_door.h"

#include "viewer/image_file.h"
#include "viewer/view_file.h"

extern "C" __attribute__((visibility("default"))) const viewer::Door* KvdexpViewer() {
  // Entries match Door's fields by position, so both must keep one order; being static, the table
  // outlives the call.
  static const viewer::Door door{&viewer::DisplayAvailable, &viewer::LoadViewScene, &viewer::RunViewerWindow,
                                 &viewer::RenderPicture,    &viewer::WritePngFile,  &viewer::ReadImageFile};
  return &door;
}
