// Little-endian byte output for the file writers: every value goes out byte by byte, so the
// files come out the same on any machine and no struct layout or padding reaches a file.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class ByteWriter {
 public:
  explicit ByteWriter(std::vector<std::uint8_t>& target) : out(target) {}

  void U8(std::uint8_t v) { out.push_back(v); }
  void U16(std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  void I16(std::int16_t v) { U16(static_cast<std::uint16_t>(v)); }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void F32(float v) { U32(std::bit_cast<std::uint32_t>(v)); }
  void Zeros(std::size_t count) { out.insert(out.end(), count, 0); }
  void Bytes(const void* data, std::size_t count) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), p, p + count);
  }
  // A text and its terminating NUL.
  void Text(const std::string& text) {
    Bytes(text.data(), text.size());
    U8(0);
  }
  std::size_t Size() const { return out.size(); }

 private:
  std::vector<std::uint8_t>& out;
};
