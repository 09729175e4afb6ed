// The weld of interchange meshes into host topology (see vertex_weld.h).
#include "scene/vertex_weld.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace scene {
namespace {

inline bool holdsNaN(const std::uint32_t* key, std::size_t words) {
  for (std::size_t i = 0; i < words; ++i)
    if ((key[i] & 0x7fffffffu) > 0x7f800000u) return true;
  return false;
}

// Two words at a time: a multiply and a shift for each pair mixes every bit of the key into the
// low bits the slot is taken from and the high half kept beside it.
[[gnu::always_inline]] inline std::uint64_t hashKey(const std::uint32_t* key, std::size_t words) {
  std::uint64_t h = 0x9e3779b97f4a7c15ull ^ words;
  std::size_t i = 0;
  for (; i + 1 < words; i += 2) {
    std::uint64_t pair;
    std::memcpy(&pair, key + i, sizeof pair);
    h = (h ^ pair) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
  }
  if (i < words) {
    h = (h ^ key[i]) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
  }
  h *= 0xc4ceb9fe1a85ec53ull;
  return h ^ (h >> 29);
}

constexpr std::uint64_t kTagBits = 0xffffffff00000000ull;

std::uint32_t bits(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

bool samePoint(const Point3& p, const std::uint32_t* key) {
  return bits(p.x) == key[0] && bits(p.y) == key[1] && bits(p.z) == key[2];
}

// Keys of a fixed number of 32-bit words, numbered in the order they are first added: an
// open-addressing table of their numbers, sized once for the most keys there can be, and nothing
// allocated per key. The table holds no key: the weld keeps each numbered key where it compares it
// (the host arrays it builds), and Add asks it whether the key of a number is the key added. Keys
// are equal when their words are; a key that holds a NaN (its words read as floats) equals no
// other, as its numbers compare, so every such vertex stays on its own.
class KeyWeld {
 public:
  KeyWeld(std::size_t words, std::size_t most) : words(std::max<std::size_t>(words, 1)) {
    // At most half full, so that a probe meets few others.
    std::size_t capacity = 16;
    while (capacity < most * 2) capacity *= 2;
    slots.assign(capacity, 0);
  }

  // The key's hash, with its slot asked of the memory ahead of the Add that takes it, so that the
  // table's memory for several keys is fetched at once.
  std::uint64_t Hash(const std::uint32_t* key) const {
    const std::uint64_t hash = hashKey(key, words);
    __builtin_prefetch(slots.data() + (hash & (slots.size() - 1)));
    return hash;
  }

  // The number of the key: that of an equal key added before, which same(number) tells, else the
  // next number. At most `most` keys are added.
  template <typename Same>
  std::uint32_t Add(const std::uint32_t* key, std::uint64_t hash, const Same& same) {
    const bool unique = holdsNaN(key, words);
    const std::size_t mask = slots.size() - 1;
    const std::uint64_t tag = hash & kTagBits;
    std::size_t slot = hash & mask;
    if (!unique) {
      for (std::uint64_t entry; (entry = slots[slot]) != 0; slot = (slot + 1) & mask)
        if ((entry & kTagBits) == tag && same(static_cast<std::uint32_t>(entry) - 1))
          return static_cast<std::uint32_t>(entry) - 1;
    }
    const auto number = static_cast<std::uint32_t>(count++);
    if (!unique) slots[slot] = tag | (std::uint64_t{number} + 1);
    return number;
  }

 private:
  std::size_t words;
  std::size_t count = 0;
  // Per slot, the high half of the key's hash above its number + 1 (0: an empty slot), so that a
  // probe reads one word and most keys that differ are told apart without reading them; a power
  // of two long.
  std::vector<std::uint64_t> slots;
};

}  // namespace

bool WeldHostMesh(const SourceMesh& source, Mesh& mesh, VertexWeights* hostWeights,
                  std::vector<std::uint32_t>* fileVertices) {
  if (source.faceCount == 0) return false;
  const std::size_t vertexCount = source.vertexCount;
  const std::uint32_t* corners = source.corners;
  const std::size_t cornerCount = source.faceCount * 3;

  // The order in which vertices are met: the file's own, or that of their first use by a face.
  // Vertices no face uses are not met at all.
  std::vector<std::uint32_t> order;
  order.reserve(vertexCount);
  {
    std::vector<std::uint8_t> used(vertexCount, 0);
    if (source.numberByFirstUse) {
      for (std::size_t c = 0; c < cornerCount; ++c)
        if (!used[corners[c]]) used[corners[c]] = 1, order.push_back(corners[c]);
    } else {
      for (std::size_t c = 0; c < cornerCount; ++c) used[corners[c]] = 1;
      for (std::size_t v = 0; v < vertexCount; ++v)
        if (used[v]) order.push_back(static_cast<std::uint32_t>(v));
    }
  }

  // A vertex's key: position, normal and colour when the mesh has them, its place and normal in
  // every morph target, and its skin weights as (bone, weight) pairs padded to the longest list of
  // the mesh with a bone that cannot occur.
  std::size_t maxWeights = 0;
  if (source.weights)
    for (std::uint32_t v : order)
      maxWeights = std::max<std::size_t>(maxWeights, source.weights->start[v + 1] - source.weights->start[v]);
  std::size_t shapeWords = 0;
  for (const SourceShape& shape : source.shapes) shapeWords += 3 + (shape.normals ? 3 : 0);
  const std::size_t words =
      3 + (source.normals ? 3 : 0) + (source.colors ? 3 : 0) + shapeWords + 2 * maxWeights;
  KeyWeld vertices(words, order.size());
  KeyWeld texVertices(3, source.uvs ? order.size() : 0);
  std::vector<std::uint32_t> hostVertex(vertexCount, 0), hostTexVertex(vertexCount, 0);
  std::vector<Point3> verts, normals, colors, tverts;
  verts.reserve(order.size());
  if (source.uvs) tverts.reserve(order.size());
  if (source.normals) normals.reserve(order.size());
  if (source.colors) colors.reserve(order.size());
  if (hostWeights) *hostWeights = VertexWeights{};
  auto writeKey = [&](std::uint32_t v, std::uint32_t* k) {
    std::size_t at = 0;
    auto put = [k, &at](const Point3& p) {
      k[at] = bits(p.x), k[at + 1] = bits(p.y), k[at + 2] = bits(p.z);
      at += 3;
    };
    put(source.positions[v]);
    if (source.normals) put(source.normals[v]);
    if (source.colors) put(source.colors[v]);
    for (const SourceShape& shape : source.shapes) {
      put(shape.positions[v]);
      if (shape.normals) put(shape.normals[v]);
    }
    if (source.weights) {
      const FileWeight* first = source.weights->weights.data() + source.weights->start[v];
      const FileWeight* last = source.weights->weights.data() + source.weights->start[v + 1];
      for (const FileWeight* w = first; w != last; ++w)
        k[at++] = bits(static_cast<float>(w->bone)), k[at++] = bits(w->weight);
    }
    while (at < words) k[at++] = bits(-1.0f), k[at++] = bits(0.0f);
  };
  // A host vertex's key is compared where the host arrays hold it: its place, normal and colour.
  // With morph targets or skin weights it is written again, from the first file vertex welded
  // into it.
  const bool keyInHostArrays = source.shapes.empty() && !source.weights;
  std::vector<std::uint32_t> knownKey(keyInHostArrays ? 0 : words);
  // Each host vertex's first file vertex, for those comparisons and for the caller that asks.
  const bool keepFirst = !keyInHostArrays || fileVertices;
  std::vector<std::uint32_t> firstFileVertex;
  if (keepFirst) firstFileVertex.reserve(order.size());
  auto sameVertex = [&](std::uint32_t number, const std::uint32_t* k) {
    if (keyInHostArrays) {
      if (!samePoint(verts[number], k)) return false;
      std::size_t at = 3;
      if (source.normals) {
        if (!samePoint(normals[number], k + at)) return false;
        at += 3;
      }
      return !source.colors || samePoint(colors[number], k + at);
    }
    writeKey(firstFileVertex[number], knownKey.data());
    return std::equal(knownKey.begin(), knownKey.end(), k);
  };
  // The vertices go in batches: each batch's keys are hashed first and their slots fetched, then
  // added in order, so that the table's memory is waited for once a batch, not once a vertex.
  constexpr std::size_t kBatch = 16;
  std::vector<std::uint32_t> batchKeys(kBatch * words), batchUvKeys(kBatch * 3);
  std::uint64_t hashes[kBatch], uvHashes[kBatch];
  for (std::size_t from = 0; from < order.size(); from += kBatch) {
    const std::size_t count = std::min(kBatch, order.size() - from);
    for (std::size_t j = 0; j < count; ++j) {
      const std::uint32_t v = order[from + j];
      writeKey(v, batchKeys.data() + j * words);
      if (source.uvs) {
        const Point3& uv = source.uvs[v];
        std::uint32_t* const uvKey = batchUvKeys.data() + 3 * j;
        uvKey[0] = bits(uv.x), uvKey[1] = bits(uv.y), uvKey[2] = bits(uv.z);
      }
    }
    // Hashed once the whole batch is written: the hash reads a key's words in pairs, which the
    // processor cannot take from the word stores still on their way to memory.
    for (std::size_t j = 0; j < count; ++j) {
      hashes[j] = vertices.Hash(batchKeys.data() + j * words);
      if (source.uvs) uvHashes[j] = texVertices.Hash(batchUvKeys.data() + 3 * j);
    }
    for (std::size_t j = 0; j < count; ++j) {
      const std::uint32_t v = order[from + j];
      const std::uint32_t* const key = batchKeys.data() + j * words;
      const std::uint32_t number =
          vertices.Add(key, hashes[j], [&](std::uint32_t known) { return sameVertex(known, key); });
      if (number == verts.size()) {
        verts.push_back(source.positions[v]);
        if (keepFirst) firstFileVertex.push_back(v);
        if (source.normals) normals.push_back(source.normals[v]);
        if (source.colors) colors.push_back(source.colors[v]);
        if (hostWeights) {
          if (source.weights) {
            const FileWeight* first = source.weights->weights.data() + source.weights->start[v];
            const FileWeight* last = source.weights->weights.data() + source.weights->start[v + 1];
            hostWeights->weights.insert(hostWeights->weights.end(), first, last);
          }
          hostWeights->start.push_back(static_cast<std::uint32_t>(hostWeights->weights.size()));
        }
      }
      hostVertex[v] = number;
      if (source.uvs) {
        const std::uint32_t* const uvKey = batchUvKeys.data() + 3 * j;
        const std::uint32_t texNumber = texVertices.Add(
            uvKey, uvHashes[j], [&](std::uint32_t known) { return samePoint(tverts[known], uvKey); });
        if (texNumber == tverts.size()) tverts.push_back(source.uvs[v]);
        hostTexVertex[v] = texNumber;
      }
    }
  }
  if (fileVertices) *fileVertices = std::move(firstFileVertex);

  std::vector<Face> faces(source.faceCount);
  std::vector<TVFace> tvFaces(source.faceCount);
  for (std::size_t f = 0; f < source.faceCount; ++f) {
    std::uint32_t a = corners[3 * f], b = corners[3 * f + 1], c = corners[3 * f + 2];
    if (source.mirrored) std::swap(b, c);  // a mirroring change of axes would turn every face inside out
    faces[f].setVerts(hostVertex[a], hostVertex[b], hostVertex[c]);
    tvFaces[f].setTVerts(hostTexVertex[a], hostTexVertex[b], hostTexVertex[c]);
  }

  // The arrays go in first and the counts follow them, so that setting a count finds its array
  // already that long and never fills one that is thrown away at once.
  if (!source.uvs) tverts.assign(1, Point3(0, 0, 0));  // and every texture face is (0, 0, 0)
  const int vertCount = static_cast<int>(verts.size()), faceCount = static_cast<int>(faces.size());
  const int tvertCount = static_cast<int>(tverts.size()), colorCount = static_cast<int>(colors.size());
  mesh.verts = std::move(verts);
  mesh.setNumVerts(vertCount);
  mesh.faces = std::move(faces);
  mesh.tvFace = std::move(tvFaces);
  mesh.setNumFaces(faceCount);
  mesh.tVerts = std::move(tverts);
  mesh.setNumTVerts(tvertCount);
  if (source.colors) {
    mesh.vertCol = std::move(colors);
    mesh.setNumVertCol(colorCount);
  }
  if (source.normals) mesh.setNormals(std::move(normals));
  return true;
}

}  // namespace scene
