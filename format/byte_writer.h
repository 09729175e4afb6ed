// Little-endian byte output for the file writers, into a buffer sized beforehand to the file's
// exact length: every value is stored in the file's byte order whatever the machine's, so no
// struct layout or padding reaches a file, and arrays of 16- or 32-bit words go in one copy on a
// little-endian machine.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

class ByteWriter {
 public:
  ByteWriter(std::uint8_t* begin, std::size_t size) : cursor(begin), end(begin + size) {}

  void U8(std::uint8_t v) { Bytes(&v, 1); }
  void U16(std::uint16_t v) { Words<2>(&v, 1); }
  void U32(std::uint32_t v) { Words<4>(&v, 1); }
  void I16(std::int16_t v) { U16(static_cast<std::uint16_t>(v)); }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void F32(float v) { U32(std::bit_cast<std::uint32_t>(v)); }
  void Zeros(std::size_t count) { std::memset(Take(count), 0, count); }
  void Bytes(const void* data, std::size_t count) {
    if (count) std::memcpy(Take(count), data, count);
  }
  // A text and its terminating NUL.
  void Text(const std::string& text) {
    Bytes(text.data(), text.size());
    U8(0);
  }
  // count words of Width bytes each (2 or 4), as the machine holds them: uint16 and uint32 arrays,
  // floats, or records made only of such words (a vertex, a matrix).
  template <std::size_t Width>
  void Words(const void* data, std::size_t count) {
    static_assert(Width == 2 || Width == 4);
    std::uint8_t* at = Take(count * Width);
    if (count == 0) return;
    std::memcpy(at, data, count * Width);
    if constexpr (std::endian::native == std::endian::big) {
      for (std::size_t i = 0; i < count * Width; i += Width)
        for (std::size_t j = 0; j < Width / 2; ++j) std::swap(at[i + j], at[i + Width - 1 - j]);
    }
  }
  std::size_t Left() const { return static_cast<std::size_t>(end - cursor); }

 private:
  // A size computed wrongly must not write past the buffer.
  std::uint8_t* Take(std::size_t count) {
    if (count > Left()) throw std::length_error("byte writer: the buffer is shorter than the file");
    std::uint8_t* at = cursor;
    cursor += count;
    return at;
  }

  std::uint8_t* cursor;
  std::uint8_t* end;
};
