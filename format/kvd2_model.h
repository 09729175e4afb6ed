// The model file ("KV2") as plain records, and its writer. Layout (format/kvd2_layout.h): the
// magic, the header, material records, tag sections, reserved records (never written), mesh
// sections.
#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "format/kvd2_layout.h"

class FileBatch;

struct Kvd2Matrix {
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

struct Kvd2Material {
  char textureFile[kvd2::kNameSize] = {};
  std::uint32_t materialKey = 0;
};

struct Kvd2Tag {
  char name[kvd2::kNameSize] = {};
  std::string properties;
  std::vector<float> positions;  // x, y, z per frame
};

struct Kvd2Vertex {
  float position[3] = {0, 0, 0};
  float uv[2] = {0, 0};
  float normal[3] = {0, 0, 0};
  std::uint32_t color = 0;  // 0x00RRGGBB
};

// One strip of a mesh, as its mesh's strips show it: a view of its indices.
struct Kvd2Strip {
  std::span<const std::uint16_t> indices;
};

// A mesh's strips in one block: the indices of every strip one after the other, and where each
// strip ends. A mesh has thousands of short strips, which one array each would make many times
// their size in memory and as many allocations.
class Kvd2Strips {
 public:
  Kvd2Strips() = default;
  // Strips written out in place: {{0, 1, 2, 3}, {3, 2, 1}}.
  Kvd2Strips(std::initializer_list<std::initializer_list<std::uint16_t>> strips);

  std::size_t size() const { return ends.size(); }
  bool empty() const { return ends.empty(); }
  // Every strip's indices together, strip after strip.
  std::size_t IndexCount() const { return indices.size(); }
  std::span<const std::uint16_t> AllIndices() const { return indices; }
  Kvd2Strip operator[](std::size_t s) const { return {{indices.data() + first(s), ends[s] - first(s)}}; }
  // The indices of strip s, to be changed in place.
  std::span<std::uint16_t> Edit(std::size_t s) { return {indices.data() + first(s), ends[s] - first(s)}; }

  void Reserve(std::size_t strips, std::size_t indexCount) {
    ends.reserve(strips);
    indices.reserve(indexCount);
  }
  // A strip of count indices at the end, left for the caller to fill.
  std::span<std::uint16_t> AddRoom(std::size_t count) {
    indices.resize(indices.size() + count);
    ends.push_back(static_cast<std::uint32_t>(indices.size()));
    return {indices.data() + indices.size() - count, count};
  }
  template <typename Each>
  void Add(Each from, Each to) {
    for (; from != to; ++from) indices.push_back(static_cast<std::uint16_t>(*from));
    ends.push_back(static_cast<std::uint32_t>(indices.size()));
  }
  // The memory the strips hold, which clear keeps and Release gives back.
  std::size_t capacity() const { return indices.capacity() + ends.capacity(); }
  void clear() { indices.clear(), ends.clear(); }
  void Release() {
    std::vector<std::uint16_t>().swap(indices);
    std::vector<std::uint32_t>().swap(ends);
  }

  class Iterator {
   public:
    using value_type = Kvd2Strip;
    using difference_type = std::ptrdiff_t;
    Iterator(const Kvd2Strips* strips, std::size_t s) : strips(strips), s(s) {}
    Kvd2Strip operator*() const { return (*strips)[s]; }
    Iterator& operator++() { return ++s, *this; }
    bool operator==(const Iterator& other) const { return s == other.s; }

   private:
    const Kvd2Strips* strips;
    std::size_t s;
  };
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, ends.size()}; }

 private:
  std::size_t first(std::size_t s) const { return s == 0 ? 0 : ends[s - 1]; }

  std::vector<std::uint16_t> indices;
  std::vector<std::uint32_t> ends;  // strip s is indices[ends[s - 1], ends[s]), the first from 0
};

struct Kvd2Weight {
  float weight = 0;
  std::int32_t boneIndex = 0;
};

struct Kvd2VertexWeights {
  std::vector<Kvd2Weight> items;
};

struct Kvd2Mesh {
  char name[kvd2::kNameSize] = {};
  std::int16_t vertexCount = 0;
  std::uint32_t materialKey = 0;
  std::uint8_t hasSkin = 0;
  std::uint32_t weightCount = 0;
  std::vector<Kvd2Vertex> vertices;        // vertexCount, or frameCount x vertexCount without matrices
  std::vector<Kvd2Matrix> matrices;        // frameCount with sampleMatrix, else empty
  Kvd2Strips strips;                       // stripCount = strips.size()
  std::vector<Kvd2VertexWeights> weights;  // vertexCount with hasSkin, else empty
  std::string properties;
};

struct Kvd2Model {
  char name[kvd2::kNameSize] = {};
  std::uint16_t frameCount = 0;
  std::uint16_t meshCount = 0;
  std::uint16_t materialCount = 0;
  std::uint16_t tagCount = 0;
  std::uint16_t reservedCount = 0;
  std::uint8_t anySkin = 0;
  std::uint8_t sampleMatrix = 0;
  std::int32_t boneCount = 0;
  std::vector<Kvd2Material> materials;
  std::vector<Kvd2Tag> tags;
  std::vector<Kvd2Mesh> meshes;
};

// Copies text into a fixed name field: at most 63 characters, zero-filled behind.
void CopyFixedName(char (&field)[kvd2::kNameSize], const std::string& text);

// Runs work(0) to work(count - 1), in any order and on any threads, and returns once all are done:
// how the caller lets the mesh sections be encoded side by side.
using ForEachSection = std::function<void(std::size_t count, const std::function<void(std::size_t)>& work)>;

// The file's bytes for a model whose counts match its arrays; the same bytes however forEach runs
// the sections (none given: one after the other).
std::vector<std::uint8_t> EncodeKvd2Model(const Kvd2Model& model, const ForEachSection& forEach = {});
// Writes the model to path through a temporary file renamed over the target once every byte is
// written; on failure the target is untouched and error holds the path and the system's reason.
// With a batch the target is replaced when the batch is committed. With releaseMeshes, each mesh
// record's vertices, matrices, strips and weights are released as soon as its bytes are encoded
// (its counts, name and properties stay), for a caller that is done with them.
bool WriteKvd2Model(Kvd2Model& model, const char* path, std::string* error, FileBatch* batch = nullptr,
                    const ForEachSection& forEach = {}, bool releaseMeshes = false);
void FreeKvd2Model(Kvd2Model* model);
