/*
 * Measures the formatted text first, then writes it into a string of exactly that length.
 */
#include "host/format_text.h"

#include <cstdio>

std::string FormatTextV(const char* format, va_list args) {
  if (!format) return {};
  va_list measure;
  // Measuring uses up a va_list, so args is kept for the write.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  // The limit counts the terminator: "abc" needs 4, or the c is cut.
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}
