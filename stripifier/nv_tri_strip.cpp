// The stripifier behind mesh capture: triangles are ordered for the vertex cache and turned into
// strips by meshoptimizer, then every strip is checked against the input so that each triangle
// keeps the orientation it had there, and grouped as the four settings ask.
#include "stripifier/nv_tri_strip.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cstdint>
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

using Strip = std::vector<unsigned int>;

bool isDegenerate(unsigned int a, unsigned int b, unsigned int c) { return a == b || b == c || a == c; }

// A triangle's key: its indices turned (keeping their cyclic order, hence the orientation) so
// that the smallest comes first. Indices are 16-bit, so three fit in one word.
std::uint64_t triangleKey(unsigned int a, unsigned int b, unsigned int c) {
  if (b < a && b < c) {
    std::swap(a, b);  // b, c, a
    std::swap(b, c);
  } else if (c < a && c < b) {
    std::swap(a, c);  // c, a, b
    std::swap(b, c);
  }
  return (std::uint64_t{a} << 32) | (std::uint64_t{b} << 16) | c;
}

// The input's triangles with their multiplicities; a strip triangle uses up one of them. The
// keys are sorted, so the triangles whose smallest index is a lie together; a lookup scans only
// those few.
class TriangleBag {
 public:
  TriangleBag(const std::vector<unsigned int>& list, std::size_t vertexCount) {
    std::vector<std::uint64_t> all;
    all.reserve(list.size() / 3);
    for (std::size_t i = 0; i < list.size(); i += 3)
      all.push_back(triangleKey(list[i], list[i + 1], list[i + 2]));
    std::sort(all.begin(), all.end());
    keys.reserve(all.size());
    remaining.reserve(all.size());
    for (std::uint64_t key : all) {
      if (keys.empty() || keys.back() != key) {
        keys.push_back(key);
        remaining.push_back(0);
      }
      ++remaining.back();
    }
    firstOf.assign(vertexCount + 1, 0);
    for (std::uint64_t key : keys) ++firstOf[(key >> 32) + 1];
    for (std::size_t v = 0; v < vertexCount; ++v) firstOf[v + 1] += firstOf[v];
  }

  // Takes one triangle of that key; false when the input has none left.
  bool take(std::uint64_t key) {
    const std::size_t a = static_cast<std::size_t>(key >> 32);
    if (a + 1 >= firstOf.size()) return false;
    for (std::size_t i = firstOf[a]; i < firstOf[a + 1]; ++i) {
      if (keys[i] != key) continue;
      if (remaining[i] == 0) return false;
      --remaining[i];
      return true;
    }
    return false;
  }

  // The triangles no strip took, in their input orientation.
  std::vector<Strip> leftovers() const {
    std::vector<Strip> out;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      for (std::uint32_t n = 0; n < remaining[i]; ++n) {
        out.push_back({static_cast<unsigned int>(keys[i] >> 32),
                       static_cast<unsigned int>((keys[i] >> 16) & 0xffff),
                       static_cast<unsigned int>(keys[i] & 0xffff)});
      }
    }
    return out;
  }

 private:
  std::vector<std::uint64_t> keys;
  std::vector<std::uint32_t> remaining;
  std::vector<std::uint32_t> firstOf;  // keys of smallest index a: [firstOf[a], firstOf[a + 1])
};

// Triangle i of a strip as it is drawn: (i, i+1, i+2), reversed on every second one.
void stripTriangle(const Strip& s, std::size_t i, unsigned int& a, unsigned int& b, unsigned int& c) {
  a = s[i];
  b = s[i + 1];
  c = s[i + 2];
  if (i & 1) std::swap(a, b);
}

// Appends the run of triangles first..last of s as a strip of its own. A run that begins on a
// reversed position, or whose triangles all came out reversed, starts with a repeated index:
// the degenerate triangle it makes shifts the alternation by one.
void emitRun(const Strip& s, std::size_t first, std::size_t last, bool reversed, std::vector<Strip>& out) {
  Strip run;
  run.reserve(last - first + 4);
  if (((first & 1) != 0) != reversed) run.push_back(s[first]);
  run.insert(run.end(), s.begin() + static_cast<long>(first), s.begin() + static_cast<long>(last + 3));
  out.push_back(std::move(run));
}

// Cuts a strip into runs whose triangles all keep their input orientation. Triangles that are
// not in the input (never expected) are left out; they use up nothing of the bag.
void checkStrip(const Strip& s, TriangleBag& bag, std::vector<Strip>& out) {
  if (s.size() < 3) return;
  bool open = false, openReversed = false;
  std::size_t first = 0, last = 0;
  for (std::size_t i = 0; i + 2 < s.size(); ++i) {
    unsigned int a, b, c;
    stripTriangle(s, i, a, b, c);
    if (isDegenerate(a, b, c)) continue;
    bool reversed;
    if (bag.take(triangleKey(a, b, c))) {
      reversed = false;
    } else if (bag.take(triangleKey(a, c, b))) {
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

std::size_t realTriangles(const Strip& s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 2 < s.size(); ++i) {
    unsigned int a, b, c;
    stripTriangle(s, i, a, b, c);
    n += !isDegenerate(a, b, c);
  }
  return n;
}

// Joins b behind a with degenerate triangles; b's first triangle lands on an even position so
// that its alternation, and so every orientation, stays as it was.
void stitchInto(Strip& a, const Strip& b) {
  if (b.empty()) return;
  if (!a.empty()) {
    a.push_back(a.back());
    a.push_back(b.front());
    if (a.size() & 1) a.push_back(b.front());
  }
  a.insert(a.end(), b.begin(), b.end());
}

// The triangles in meshoptimizer's order for a FIFO cache of the set size (16 when none is set that
// small), which the strips then follow.
std::vector<unsigned int> cacheOrder(const std::vector<unsigned int>& list, std::size_t vertexCount) {
  std::vector<unsigned int> ordered(list.size());
  meshopt_optimizeVertexCacheFifo(ordered.data(), list.data(), list.size(), vertexCount,
                                  cacheSize < 3 ? 16 : cacheSize);
  return ordered;
}

void toGroup(PrimitiveGroup& group, PrimType type, const Strip& indices) {
  group.type = type;
  group.numIndices = static_cast<unsigned int>(indices.size());
  group.indices = new unsigned short[indices.size() ? indices.size() : 1];
  for (std::size_t i = 0; i < indices.size(); ++i) group.indices[i] = static_cast<unsigned short>(indices[i]);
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

  // Triangles with a repeated corner cover nothing and have no orientation to keep.
  std::vector<unsigned int> list;
  list.reserve(inNumIndices);
  unsigned int maxIndex = 0;
  for (unsigned int i = 0; i + 2 < inNumIndices; i += 3) {
    unsigned int a = inIndices[i], b = inIndices[i + 1], c = inIndices[i + 2];
    if (isDegenerate(a, b, c)) continue;
    list.insert(list.end(), {a, b, c});
    maxIndex = std::max({maxIndex, a, b, c});
  }
  if (list.empty()) return;
  std::size_t vertexCount = std::size_t{maxIndex} + 1;
  std::vector<unsigned int> ordered = cacheOrder(list, vertexCount);

  if (listsOnly) {
    *primGroups = new PrimitiveGroup[1];
    toGroup((*primGroups)[0], PT_LIST, ordered);
    *numGroups = 1;
    return;
  }

  // Each array goes as soon as the next stage has what it needs, so that a worker holds two of
  // them at a time, not five.
  TriangleBag bag(list, vertexCount);
  std::vector<unsigned int>().swap(list);
  const unsigned int restart = ~0u;
  std::vector<unsigned int> stripped(meshopt_stripifyBound(ordered.size()));
  stripped.resize(meshopt_stripify(stripped.data(), ordered.data(), ordered.size(), vertexCount, restart));
  std::vector<unsigned int>().swap(ordered);
  std::vector<Strip> strips;
  Strip current;
  for (unsigned int index : stripped) {
    if (index == restart) {
      checkStrip(current, bag, strips);
      current.clear();
    } else {
      current.push_back(index);
    }
  }
  checkStrip(current, bag, strips);
  std::vector<unsigned int>().swap(stripped);
  for (Strip& single : bag.leftovers()) strips.push_back(std::move(single));

  // Short strips go into one list group of plain triangles, behind the strips.
  Strip shortOnes;
  std::vector<Strip> kept;
  kept.reserve(strips.size());
  for (Strip& s : strips) {
    if (realTriangles(s) < minStripSize) {
      for (std::size_t i = 0; i + 2 < s.size(); ++i) {
        unsigned int a, b, c;
        stripTriangle(s, i, a, b, c);
        if (!isDegenerate(a, b, c)) shortOnes.insert(shortOnes.end(), {a, b, c});
      }
    } else {
      kept.push_back(std::move(s));
    }
  }

  std::size_t stripLimit = kMaxGroups - (shortOnes.empty() ? 0 : 1);
  if (stitchStrips) stripLimit = 1;
  if (kept.size() > stripLimit) {
    Strip& tail = kept[stripLimit - 1];
    for (std::size_t i = stripLimit; i < kept.size(); ++i) stitchInto(tail, kept[i]);
    kept.resize(stripLimit);
  }

  std::size_t count = kept.size() + (shortOnes.empty() ? 0 : 1);
  if (count == 0) return;
  *primGroups = new PrimitiveGroup[count];
  for (std::size_t g = 0; g < kept.size(); ++g) toGroup((*primGroups)[g], PT_STRIP, kept[g]);
  if (!shortOnes.empty()) toGroup((*primGroups)[count - 1], PT_LIST, shortOnes);
  *numGroups = static_cast<unsigned short>(count);
}
