// JSON pointers and the line of a fault (see json_fault.h).
#include "scene/json_fault.h"

namespace scene {

JsonPointer JsonPointer::operator[](std::string_view key) const {
  JsonPointer next = *this;
  next.text += '/';
  for (char c : key) {
    if (c == '~')
      next.text += "~0";
    else if (c == '/')
      next.text += "~1";
    else
      next.text += c;
  }
  return next;
}

JsonPointer JsonPointer::operator[](std::size_t index) const {
  JsonPointer next = *this;
  next.text += '/' + std::to_string(index);
  return next;
}

std::string FaultLine(const JsonFault& fault) { return "at " + fault.at.Text() + ": " + fault.reason; }

}  // namespace scene
