// Little-endian byte input for the file readers: a cursor over a byte range that never reads past
// its end. Every read says whether the bytes were there; the caller turns a refusal into a line
// naming the section and the offset.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : bytes(data), end(size) {}

  std::size_t Offset() const { return at; }
  std::size_t Remaining() const { return end - at; }
  bool Has(std::size_t count) const { return count <= Remaining(); }
  // Whether count items of itemSize bytes remain, without the product overflowing.
  bool HasItems(std::uint64_t count, std::size_t itemSize) const {
    return itemSize == 0 || count <= Remaining() / itemSize;
  }

  bool U8(std::uint8_t* v) {
    if (!Has(1)) return false;
    *v = bytes[at++];
    return true;
  }
  bool U16(std::uint16_t* v) {
    if (!Has(2)) return false;
    *v = static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
    at += 2;
    return true;
  }
  bool U32(std::uint32_t* v) {
    if (!Has(4)) return false;
    std::uint32_t r = 0;
    for (int i = 3; i >= 0; --i) r = (r << 8) | bytes[at + i];
    *v = r;
    at += 4;
    return true;
  }
  bool I16(std::int16_t* v) {
    std::uint16_t u = 0;
    if (!U16(&u)) return false;
    *v = static_cast<std::int16_t>(u);
    return true;
  }
  bool I32(std::int32_t* v) {
    std::uint32_t u = 0;
    if (!U32(&u)) return false;
    *v = static_cast<std::int32_t>(u);
    return true;
  }
  bool F32(float* v) {
    std::uint32_t u = 0;
    if (!U32(&u)) return false;
    *v = std::bit_cast<float>(u);
    return true;
  }
  bool Bytes(void* target, std::size_t count) {
    if (!Has(count)) return false;
    if (count) std::memcpy(target, bytes + at, count);
    at += count;
    return true;
  }
  bool Skip(std::size_t count) {
    if (!Has(count)) return false;
    at += count;
    return true;
  }
  // The address of the next count bytes, consumed; null when they are not all there.
  const std::uint8_t* Take(std::size_t count) {
    if (!Has(count)) return nullptr;
    const std::uint8_t* p = bytes + at;
    at += count;
    return p;
  }

 private:
  const std::uint8_t* bytes;
  std::size_t end;
  std::size_t at = 0;
};
