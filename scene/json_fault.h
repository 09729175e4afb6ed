// Faults in a JSON document as both of the scene's JSON readers tell them (the .kvscene loader
// through scene/checked_json.h, the glTF reader through simdjson): the JSON pointer of the value at
// fault and the reason, in one line "at POINTER: reason". The pointer is built here for both.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace scene {

// A JSON pointer, built one reference token at a time: "~" and "/" in a key are written "~0" and
// "~1", so that the pointer names the one value it was built for.
class JsonPointer {
 public:
  JsonPointer() = default;
  JsonPointer operator[](std::string_view key) const;
  JsonPointer operator[](std::size_t index) const;
  // "/" for the whole document.
  std::string Text() const { return text.empty() ? std::string("/") : text; }

 private:
  std::string text;
};

struct JsonFault {
  JsonPointer at;
  std::string reason;
};

// "at /meshes/0/primitives/1: reason".
std::string FaultLine(const JsonFault& fault);

// The line of a fault at a place: FaultLine({at, reason}).
inline std::string FaultAt(const JsonPointer& at, const std::string& reason) {
  return FaultLine({at, reason});
}

}  // namespace scene
