// Triangle strips in one block: the indices of every strip one after the other, and where each
// strip ends. A mesh has thousands of short strips, which one array each would make many times
// their size in memory and as many allocations. The capture keeps its strips so over the whole
// mesh's vertex numbers, the model file's records over 16-bit ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "host/release_memory.h"

// One strip, as its list shows it: a view of its indices.
template <typename Index>
struct StripView {
  std::span<const Index> indices;
};

template <typename Index>
class StripList {
 public:
  StripList() = default;
  // Strips written out in place: {{0, 1, 2, 3}, {3, 2, 1}}.
  StripList(std::initializer_list<std::initializer_list<Index>> strips) {
    for (const std::initializer_list<Index>& strip : strips) Add(strip.begin(), strip.end());
  }

  std::size_t size() const { return ends.size(); }
  bool empty() const { return ends.empty(); }
  // Every strip's indices together, strip after strip.
  std::size_t IndexCount() const { return indices.size(); }
  std::span<const Index> AllIndices() const { return indices; }
  StripView<Index> operator[](std::size_t s) const {
    return {{indices.data() + first(s), ends[s] - first(s)}};
  }
  // The indices of strip s, to be changed in place.
  std::span<Index> Edit(std::size_t s) { return {indices.data() + first(s), ends[s] - first(s)}; }

  void Reserve(std::size_t strips, std::size_t indexCount) {
    ends.reserve(strips);
    indices.reserve(indexCount);
  }
  // A strip of count indices at the end, left for the caller to fill.
  std::span<Index> AddRoom(std::size_t count) {
    indices.resize(indices.size() + count);
    ends.push_back(static_cast<std::uint32_t>(indices.size()));
    return {indices.data() + indices.size() - count, count};
  }
  template <typename Each>
  void Add(Each from, Each to) {
    for (; from != to; ++from) indices.push_back(static_cast<Index>(*from));
    ends.push_back(static_cast<std::uint32_t>(indices.size()));
  }
  // The memory the strips hold, which clear keeps and Release gives back.
  std::size_t capacity() const { return indices.capacity() + ends.capacity(); }
  void clear() { indices.clear(), ends.clear(); }
  void Release() {
    ReleaseMemory(indices);
    ReleaseMemory(ends);
  }

  class Iterator {
   public:
    using value_type = StripView<Index>;
    using difference_type = std::ptrdiff_t;
    Iterator(const StripList* strips, std::size_t s) : strips(strips), s(s) {}
    StripView<Index> operator*() const { return (*strips)[s]; }
    Iterator& operator++() { return ++s, *this; }
    bool operator==(const Iterator& other) const { return s == other.s; }

   private:
    const StripList* strips;
    std::size_t s;
  };
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, ends.size()}; }

 private:
  std::size_t first(std::size_t s) const { return s == 0 ? 0 : ends[s - 1]; }

  std::vector<Index> indices;
  std::vector<std::uint32_t> ends;  // strip s is indices[ends[s - 1], ends[s]), the first from 0
};
