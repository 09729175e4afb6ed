// The viewer's library (viewer/viewer_door.h), opened the first time a model is to be shown.
#pragma once

#include <string>

#include "viewer/viewer_door.h"

// The viewer's door, or none with the reason when its library does not open.
const viewer::Door* OpenViewer(std::string* reason);
