// The weld of interchange meshes into host topology (see vertex_weld.h).
#include "scene/vertex_weld.h"

#include <algorithm>
#include <cstring>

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

// A key's words into the table's array: the usual lengths (a place or a texture coordinate; a
// place and a normal) as fixed-size copies, which need no call.
[[gnu::always_inline]] inline void copyKey(const std::uint32_t* key, std::size_t words, std::uint32_t* to) {
  if (words == 3)
    std::memcpy(to, key, 3 * sizeof *key);
  else if (words == 6)
    std::memcpy(to, key, 6 * sizeof *key);
  else
    std::copy_n(key, words, to);
}

std::uint32_t bits(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

}  // namespace

KeyWeld::KeyWeld(std::size_t words, std::size_t expected) : words(std::max<std::size_t>(words, 1)) {
  // At most half full, so that a probe meets few others. The keys' room is not filled ahead: only
  // the pages the keys reach are ever touched, a few where a mesh repeats its vertices (one a face
  // corner, as FBX files give them).
  std::size_t capacity = 16;
  while (capacity < expected * 2) capacity *= 2;
  slots.assign(capacity, 0);
  keyRoom = std::max<std::size_t>(expected, 16) * this->words;
  keys.reset(new std::uint32_t[keyRoom]);
}

bool KeyWeld::SameKey(std::uint32_t number, const std::uint32_t* key) const {
  const std::uint32_t* known = keys.get() + std::size_t{number} * words;
  for (std::size_t i = 0; i < words; ++i)
    if (known[i] != key[i]) return false;
  return true;
}

std::uint64_t KeyWeld::Hash(const std::uint32_t* key) const {
  const std::uint64_t hash = hashKey(key, words);
  __builtin_prefetch(slots.data() + (hash & (slots.size() - 1)));
  return hash;
}

std::uint32_t KeyWeld::Add(const std::uint32_t* key, std::uint64_t hash) {
  const bool unique = holdsNaN(key, words);
  const std::size_t mask = slots.size() - 1;
  const std::uint64_t tag = hash & kTagBits;
  std::size_t slot = hash & mask;
  if (!unique) {
    for (std::uint64_t entry; (entry = slots[slot]) != 0; slot = (slot + 1) & mask)
      if ((entry & kTagBits) == tag && SameKey(static_cast<std::uint32_t>(entry) - 1, key))
        return static_cast<std::uint32_t>(entry) - 1;
  }
  const auto number = static_cast<std::uint32_t>(count++);
  if (count * words > keyRoom) {
    std::unique_ptr<std::uint32_t[]> more(new std::uint32_t[2 * keyRoom]);
    std::copy_n(keys.get(), std::size_t{number} * words, more.get());
    keys = std::move(more);
    keyRoom *= 2;
  }
  copyKey(key, words, keys.get() + std::size_t{number} * words);
  if (!unique) slots[slot] = tag | (std::uint64_t{number} + 1);
  if (count * 2 > slots.size()) Grow();
  return number;
}

void KeyWeld::Grow() {
  slots.assign(slots.size() * 2, 0);
  const std::size_t mask = slots.size() - 1;
  for (std::size_t n = 0; n < count; ++n) {
    const std::uint32_t* key = keys.get() + n * words;
    if (holdsNaN(key, words)) continue;
    const std::uint64_t hash = hashKey(key, words);
    std::size_t slot = hash & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = (hash & kTagBits) | (std::uint64_t{n} + 1);
  }
}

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
  if (fileVertices) fileVertices->clear();
  // The vertices go in batches: each batch's keys are hashed first and their slots fetched, then
  // added in order, so that the table's memory is waited for once a batch, not once a vertex.
  constexpr std::size_t kBatch = 16;
  std::vector<std::uint32_t> batchKeys(kBatch * words), batchUvKeys(kBatch * 3);
  std::uint64_t hashes[kBatch], uvHashes[kBatch];
  for (std::size_t from = 0; from < order.size(); from += kBatch) {
    const std::size_t count = std::min(kBatch, order.size() - from);
    for (std::size_t j = 0; j < count; ++j) {
      const std::uint32_t v = order[from + j];
      std::uint32_t* const k = batchKeys.data() + j * words;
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
      const std::uint32_t number = vertices.Add(batchKeys.data() + j * words, hashes[j]);
      if (number == verts.size()) {
        verts.push_back(source.positions[v]);
        if (source.normals) normals.push_back(source.normals[v]);
        if (source.colors) colors.push_back(source.colors[v]);
        if (fileVertices) fileVertices->push_back(v);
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
        const std::uint32_t texNumber = texVertices.Add(batchUvKeys.data() + 3 * j, uvHashes[j]);
        if (texNumber == tverts.size()) tverts.push_back(source.uvs[v]);
        hostTexVertex[v] = texNumber;
      }
    }
  }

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
