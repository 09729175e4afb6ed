// The stripifier behind mesh capture: triangles are ordered for the vertex cache and turned into
// strips by meshoptimizer, then every strip is checked against the input so that each triangle
// keeps the orientation it had there, and grouped as the four settings ask. Around meshoptimizer's
// two calls the work is one pass over flat arrays: the strips live in one index array with a
// span for each, and the input's triangles are looked up by their smallest corner.
#include "stripifier/nv_tri_strip.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// The settings, set anew before every call. Each thread has its own, so that meshes can be
// stripped side by side on worker threads, each thread setting them before its own call.
thread_local unsigned int cacheSize = 16;
thread_local bool stitchStrips = true;
thread_local unsigned int minStripSize = 0;
thread_local bool listsOnly = false;

// The group count is 16 bits wide; strips beyond this many are joined into the last one.
constexpr std::size_t kMaxGroups = 65535;

bool isDegenerate(unsigned int a, unsigned int b, unsigned int c) { return a == b || b == c || a == c; }

// A triangle turned (keeping its cyclic order, hence its orientation) so that its smallest
// index comes first: that index, and the other two as one word.
struct Turned {
  unsigned int first;
  std::uint32_t rest;
};

Turned turned(unsigned int a, unsigned int b, unsigned int c) {
  if (b < a && b < c) return {b, c << 16 | a};
  if (c < a && c < b) return {c, a << 16 | b};
  return {a, b << 16 | c};
}

// The input's triangles, each under its smallest index: those of index a are
// rest[firstOf[a]] to rest[firstOf[a + 1]], in input order. Built by counting, so in two linear
// passes; a strip triangle uses one up. Indices are 16-bit, so no two other corners can make
// the word kUsed (they would be one vertex twice).
class TriangleBag {
 public:
  TriangleBag(const unsigned int* list, std::size_t listSize, std::size_t vertexCount)
      : firstOf(vertexCount + 1, 0), rest(new std::uint32_t[listSize / 3]), left(listSize / 3) {
    for (std::size_t i = 0; i < listSize; i += 3) ++firstOf[turned(list[i], list[i + 1], list[i + 2]).first + 1];
    for (std::size_t v = 0; v < vertexCount; ++v) firstOf[v + 1] += firstOf[v];
    std::vector<std::uint32_t> next(firstOf.begin(), firstOf.end() - 1);
    for (std::size_t i = 0; i < listSize; i += 3) {
      const Turned t = turned(list[i], list[i + 1], list[i + 2]);
      rest[next[t.first]++] = t.rest;
    }
  }

  // Takes one triangle of that orientation; false when the input has none left.
  bool take(unsigned int a, unsigned int b, unsigned int c) {
    const Turned t = turned(a, b, c);
    if (t.first + 1 >= firstOf.size()) return false;
    for (std::uint32_t i = firstOf[t.first]; i < firstOf[t.first + 1]; ++i) {
      if (rest[i] != t.rest) continue;
      rest[i] = kUsed;
      --left;
      return true;
    }
    return false;
  }

  // Appends the triangles no strip took, each a strip of its own in its input orientation, in
  // the order of their turned indices.
  void appendLeftovers(std::vector<unsigned int>& indices, std::vector<std::size_t>& starts) {
    if (left == 0) return;
    for (std::size_t a = 0; a + 1 < firstOf.size(); ++a) {
      std::uint32_t* first = rest.get() + firstOf[a];
      std::uint32_t* last = rest.get() + firstOf[a + 1];
      last = std::remove(first, last, kUsed);
      // A vertex is the smallest corner of a few triangles only.
      std::sort(first, last);
      for (const std::uint32_t* t = first; t != last; ++t) {
        indices.insert(indices.end(), {static_cast<unsigned int>(a), *t >> 16, *t & 0xffffu});
        starts.push_back(indices.size());
      }
    }
  }

 private:
  static constexpr std::uint32_t kUsed = ~std::uint32_t{0};
  std::vector<std::uint32_t> firstOf;
  std::unique_ptr<std::uint32_t[]> rest;
  std::size_t left;
};

// Triangle i of the strip at s as it is drawn: (i, i+1, i+2), reversed on every second one.
void stripTriangle(const unsigned int* s, std::size_t i, unsigned int& a, unsigned int& b, unsigned int& c) {
  a = s[i];
  b = s[i + 1];
  c = s[i + 2];
  if (i & 1) std::swap(a, b);
}

// The strips of one call: strip k is indices[starts[k - 1]] up to indices[starts[k]] (from 0
// for the first).
struct StripSpans {
  std::vector<unsigned int> indices;
  std::vector<std::size_t> starts;

  std::size_t count() const { return starts.size(); }
  std::size_t begin(std::size_t k) const { return k == 0 ? 0 : starts[k - 1]; }
  std::size_t size(std::size_t k) const { return starts[k] - begin(k); }
  const unsigned int* data(std::size_t k) const { return indices.data() + begin(k); }
};

// Appends the run of triangles first..last of s as a strip of its own. A run that begins on a
// reversed position, or whose triangles all came out reversed, starts with a repeated index:
// the degenerate triangle it makes shifts the alternation by one.
void emitRun(const unsigned int* s, std::size_t first, std::size_t last, bool reversed, StripSpans& out) {
  if (((first & 1) != 0) != reversed) out.indices.push_back(s[first]);
  out.indices.insert(out.indices.end(), s + first, s + last + 3);
  out.starts.push_back(out.indices.size());
}

// Cuts meshoptimizer's strip s (count indices) into runs whose triangles all keep their input
// orientation. Triangles that are not in the input (never expected) are left out; they use up
// nothing of the bag.
void checkStrip(const unsigned int* s, std::size_t count, TriangleBag& bag, StripSpans& out) {
  if (count < 3) return;
  bool open = false, openReversed = false;
  std::size_t first = 0, last = 0;
  for (std::size_t i = 0; i + 2 < count; ++i) {
    unsigned int a, b, c;
    stripTriangle(s, i, a, b, c);
    if (isDegenerate(a, b, c)) continue;
    bool reversed;
    if (bag.take(a, b, c)) {
      reversed = false;
    } else if (bag.take(a, c, b)) {
      reversed = true;
    } else {
      if (open) emitRun(s, first, last, openReversed, out);
      open = false;
      continue;
    }
    if (open && reversed != openReversed) {
      emitRun(s, first, last, openReversed, out);
      open = false;
    }
    if (!open) {
      open = true;
      openReversed = reversed;
      first = i;
    }
    last = i;
  }
  if (open) emitRun(s, first, last, openReversed, out);
}

std::size_t realTriangles(const unsigned int* s, std::size_t count) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 2 < count; ++i) {
    unsigned int a, b, c;
    stripTriangle(s, i, a, b, c);
    n += !isDegenerate(a, b, c);
  }
  return n;
}

// The indices of strip s as group indices, joined behind those already there with degenerate
// triangles when the group is stitched: s's first triangle lands on an even position so that its
// alternation, and so every orientation, stays as it was.
void stitchInto(std::vector<unsigned short>& group, const unsigned int* s, std::size_t count) {
  if (count == 0) return;
  if (!group.empty()) {
    group.push_back(group.back());
    group.push_back(static_cast<unsigned short>(s[0]));
    if (group.size() & 1) group.push_back(static_cast<unsigned short>(s[0]));
  }
  for (std::size_t i = 0; i < count; ++i) group.push_back(static_cast<unsigned short>(s[i]));
}

void toGroup(PrimitiveGroup& group, PrimType type, const unsigned int* indices, std::size_t count) {
  group.type = type;
  group.numIndices = static_cast<unsigned int>(count);
  group.indices = new unsigned short[count ? count : 1];
  for (std::size_t i = 0; i < count; ++i) group.indices[i] = static_cast<unsigned short>(indices[i]);
}

void toGroup(PrimitiveGroup& group, PrimType type, const std::vector<unsigned short>& indices) {
  group.type = type;
  group.numIndices = static_cast<unsigned int>(indices.size());
  group.indices = new unsigned short[indices.size() ? indices.size() : 1];
  std::copy(indices.begin(), indices.end(), group.indices);
}

}  // namespace

void SetCacheSize(unsigned int size) { cacheSize = size; }
void SetStitchStrips(bool stitch) { stitchStrips = stitch; }
void SetMinStripSize(unsigned int size) { minStripSize = size; }
void SetListsOnly(bool lists) { listsOnly = lists; }

void GenerateStrips(const unsigned short* inIndices, unsigned int inNumIndices, PrimitiveGroup** primGroups,
                    unsigned short* numGroups) {
  *primGroups = nullptr;
  *numGroups = 0;

  // Triangles with a repeated corner cover nothing and have no orientation to keep. The working
  // arrays are left unfilled: every element used is written first.
  std::unique_ptr<unsigned int[]> list(new unsigned int[inNumIndices + 3]);
  std::size_t listSize = 0;
  unsigned int maxIndex = 0;
  for (unsigned int i = 0; i + 2 < inNumIndices; i += 3) {
    const unsigned int a = inIndices[i], b = inIndices[i + 1], c = inIndices[i + 2];
    list[listSize] = a;
    list[listSize + 1] = b;
    list[listSize + 2] = c;
    if (isDegenerate(a, b, c)) continue;
    listSize += 3;
    maxIndex = std::max({maxIndex, a, b, c});
  }
  if (listSize == 0) return;
  const std::size_t vertexCount = std::size_t{maxIndex} + 1;

  // The triangles in meshoptimizer's order for a FIFO cache of the set size (16 when none is set
  // that small), which the strips then follow.
  std::unique_ptr<unsigned int[]> ordered(new unsigned int[listSize]);
  meshopt_optimizeVertexCacheFifo(ordered.get(), list.get(), listSize, vertexCount, cacheSize < 3 ? 16 : cacheSize);
  if (listsOnly) {
    *primGroups = new PrimitiveGroup[1];
    toGroup((*primGroups)[0], PT_LIST, ordered.get(), listSize);
    *numGroups = 1;
    return;
  }

  // Each array goes as soon as the next stage has what it needs, so that a worker holds few of
  // them at a time.
  TriangleBag bag(list.get(), listSize, vertexCount);
  list.reset();
  const unsigned int restart = ~0u;
  std::unique_ptr<unsigned int[]> stripped(new unsigned int[meshopt_stripifyBound(listSize)]);
  const std::size_t strippedSize = meshopt_stripify(stripped.get(), ordered.get(), listSize, vertexCount, restart);
  ordered.reset();

  // Runs may begin with a repeated index: a few more than meshoptimizer's indices.
  StripSpans strips;
  strips.indices.reserve(strippedSize + strippedSize / 8 + 16);
  std::size_t from = 0;
  for (std::size_t i = 0; i <= strippedSize; ++i) {
    if (i < strippedSize && stripped[i] != restart) continue;
    checkStrip(stripped.get() + from, i - from, bag, strips);
    from = i + 1;
  }
  stripped.reset();
  bag.appendLeftovers(strips.indices, strips.starts);

  // Short strips go into one list group of plain triangles, behind the strips; the strips kept
  // are told by their numbers.
  std::vector<unsigned short> shortOnes;
  std::vector<std::size_t> kept;
  kept.reserve(strips.count());
  for (std::size_t k = 0; k < strips.count(); ++k) {
    const unsigned int* s = strips.data(k);
    if (minStripSize > 0 && realTriangles(s, strips.size(k)) < minStripSize) {
      for (std::size_t i = 0; i + 2 < strips.size(k); ++i) {
        unsigned int a, b, c;
        stripTriangle(s, i, a, b, c);
        if (!isDegenerate(a, b, c))
          shortOnes.insert(shortOnes.end(), {static_cast<unsigned short>(a), static_cast<unsigned short>(b),
                                             static_cast<unsigned short>(c)});
      }
    } else {
      kept.push_back(k);
    }
  }

  std::size_t stripLimit = kMaxGroups - (shortOnes.empty() ? 0 : 1);
  if (stitchStrips) stripLimit = 1;
  const std::size_t separate = std::min(kept.size(), stripLimit);
  const std::size_t count = separate + (shortOnes.empty() ? 0 : 1);
  if (count == 0) return;
  *primGroups = new PrimitiveGroup[count];
  PrimitiveGroup* groups = *primGroups;
  // The last strip group takes every strip beyond the limit, stitched behind it.
  const std::size_t plain = kept.size() > stripLimit ? separate - 1 : separate;
  for (std::size_t g = 0; g < plain; ++g) toGroup(groups[g], PT_STRIP, strips.data(kept[g]), strips.size(kept[g]));
  if (plain < separate) {
    std::vector<unsigned short> tail;
    for (std::size_t g = plain; g < kept.size(); ++g) stitchInto(tail, strips.data(kept[g]), strips.size(kept[g]));
    toGroup(groups[plain], PT_STRIP, tail);
  }
  if (!shortOnes.empty()) toGroup(groups[count - 1], PT_LIST, shortOnes);
  *numGroups = static_cast<unsigned short>(count);
}
