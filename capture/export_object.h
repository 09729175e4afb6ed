// The captured-object family: everything a run takes from the scene is held as one of these
// until the conversion turns it into file records. Objects come from the host's allocator.
#pragma once

#include <cstdio>
#include <string>

#include "host/max_heap.h"

enum ObjectKind : int {
  KIND_NONE = 0,
  KIND_TAG = 1,
  KIND_SKIN = 2,
  KIND_BONES = 3,
  KIND_MESH = 4,
  KIND_LIGHT = 5,
  KIND_MATERIALS = 6,
};

class ExportObject : public MaxHeapOperators {
 public:
  ExportObject() = default;
  virtual ~ExportObject() = default;
  // A short diagnostic text about the object; the base writes nothing.
  virtual void Dump(FILE* stream) { (void)stream; }

  std::string name;
  ObjectKind kind = KIND_NONE;

  ExportObject(const ExportObject&) = delete;
  ExportObject& operator=(const ExportObject&) = delete;
};
