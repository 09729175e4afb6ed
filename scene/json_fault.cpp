// JSON pointers and the line of a fault (see json_fault.h).
#include "scene/json_fault.h"

#include <cstdio>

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

std::string FaultLine(const JsonFault& fault) {
  // Keys and strings of the file reach the line decoded: a control character among them is written
  // as JSON writes it, so that the fault stays one line.
  const std::string line = "at " + fault.at.Text() + ": " + fault.reason;
  std::string text;
  for (char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n')
      text += "\\n";
    else if (c == '\r')
      text += "\\r";
    else if (c == '\t')
      text += "\\t";
    else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      text += escaped;
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace scene
