// A captured tag point: a node named "tag..." reduced to one point a frame and its properties.
#pragma once

#include <vector>

#include "capture/export_object.h"
#include "host/maths.h"

class TagObject : public ExportObject {
 public:
  TagObject() { kind = KIND_TAG; }

  std::vector<Point3> positions;
  std::string properties;
};
