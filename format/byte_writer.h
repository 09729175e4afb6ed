// Little-endian byte output for the file writers, into a buffer sized beforehand to the file's
// exact length: every value is stored in the file's byte order whatever the machine's, so no
// struct layout or padding reaches a file, and arrays of 16- or 32-bit words go in one copy on a
// little-endian machine.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

class ByteWriter {
 public:
  ByteWriter(std::uint8_t* begin, std::size_t size)
      : begin(begin), cursor(begin), end(begin + size), left(size) {}
  // Writes size bytes through a window of windowSize bytes at begin: whenever the next value
  // does not fit in what is left of the window, the bytes so far go to drain and the window
  // starts again, so that a long output never needs a buffer of its whole length. Flush hands
  // over the last bytes.
  using Drain = std::function<void(const std::uint8_t* bytes, std::size_t count)>;
  ByteWriter(std::uint8_t* begin, std::size_t windowSize, std::size_t size, Drain drain)
      : begin(begin), cursor(begin), end(begin + windowSize), left(size), drain(std::move(drain)) {}

  void U8(std::uint8_t v) { Bytes(&v, 1); }
  void U16(std::uint16_t v) { Words<2>(&v, 1); }
  void U32(std::uint32_t v) { Words<4>(&v, 1); }
  void I16(std::int16_t v) { U16(static_cast<std::uint16_t>(v)); }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void F32(float v) { U32(std::bit_cast<std::uint32_t>(v)); }
  void Zeros(std::size_t count) {
    while (count > 0) {
      const std::size_t n = Room(count, 1);
      std::memset(Take(n), 0, n);
      count -= n;
    }
  }
  void Bytes(const void* data, std::size_t count) {
    const auto* from = static_cast<const std::uint8_t*>(data);
    while (count > 0) {
      const std::size_t n = Room(count, 1);
      std::memcpy(Take(n), from, n);
      from += n;
      count -= n;
    }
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
    const auto* from = static_cast<const std::uint8_t*>(data);
    std::size_t bytes = count * Width;
    if constexpr (std::endian::native == std::endian::little) {
      // An array longer than the window goes to the drain as it lies in memory, with no copy.
      if (drain && bytes > static_cast<std::size_t>(end - begin)) {
        if (bytes > left) throw std::length_error("byte writer: the buffer is shorter than the file");
        Flush();
        drain(from, bytes);
        left -= bytes;
        return;
      }
    }
    while (bytes > 0) {
      const std::size_t n = Room(bytes, Width);
      std::uint8_t* at = Take(n);
      std::memcpy(at, from, n);
      if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t i = 0; i < n; i += Width)
          for (std::size_t j = 0; j < Width / 2; ++j) std::swap(at[i + j], at[i + Width - 1 - j]);
      }
      from += n;
      bytes -= n;
    }
  }
  // Bytes still to come before the output is complete.
  std::size_t Left() const { return left; }
  void Flush() {
    if (drain && cursor != begin) drain(begin, static_cast<std::size_t>(cursor - begin));
    cursor = begin;
  }

 private:
  // How many of count bytes go in one piece: all of them when the window has room, else, with a
  // drain, as many whole words as a window takes (the window is first emptied when it cannot hold
  // one more word).
  std::size_t Room(std::size_t count, std::size_t width) {
    if (count <= static_cast<std::size_t>(end - cursor) || !drain) return count;
    if (static_cast<std::size_t>(end - cursor) < width) Flush();
    const std::size_t room = static_cast<std::size_t>(end - cursor);
    if (room < width) throw std::length_error("byte writer: the window is smaller than a word");
    return std::min(count, room - room % width);
  }
  // A size computed wrongly must not write past the buffer or the output.
  std::uint8_t* Take(std::size_t count) {
    if (count > left || count > static_cast<std::size_t>(end - cursor))
      throw std::length_error("byte writer: the buffer is shorter than the file");
    std::uint8_t* at = cursor;
    cursor += count;
    left -= count;
    return at;
  }

  std::uint8_t* begin;
  std::uint8_t* cursor;
  std::uint8_t* end;
  std::size_t left;
  Drain drain;
};
