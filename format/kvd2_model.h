// The model file ("KV2") as plain records, and its writer. Layout (format/kvd2_layout.h): the
// magic, the header, material records, tag sections, reserved records (never written), mesh
// sections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "format/kvd2_layout.h"
#include "host/strip_list.h"
#include "host/unfilled_allocator.h"
#include "io/atomic_file.h"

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

// A mesh's strips, over its record's 16-bit vertex numbers, and one of them.
using Kvd2Strips = StripList<std::uint16_t>;
using Kvd2Strip = StripView<std::uint16_t>;

// A mesh's vertices. resize leaves the new ones unwritten (host/unfilled_allocator.h): whoever sizes
// the array writes every vertex of it after.
using Kvd2Vertices = std::vector<Kvd2Vertex, UnfilledAllocator<Kvd2Vertex>>;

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
  Kvd2Vertices vertices;                   // vertexCount, or frameCount x vertexCount without matrices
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
//
// A model file may be begun before the model is complete (Kvd2ModelFile): its first meshes are then
// in the file already, and WriteKvd2Model writes the rest of it into the same temporary.
class Kvd2ModelFile;
bool WriteKvd2Model(Kvd2Model& model, const char* path, std::string* error, FileBatch* batch = nullptr,
                    const ForEachSection& forEach = {}, bool releaseMeshes = false, Kvd2ModelFile* begun = nullptr);

// The size of the model's head: the magic, the header, the material records and the tag sections.
std::size_t Kvd2HeadSize(const Kvd2Model& model);

// A model file begun while the model is still being made: the sections of its first meshes go
// into the file's temporary as soon as they are converted, and WriteKvd2Model writes the rest once
// the model is complete. Its head, whose counts are known only then, goes in last; the size it is
// begun with is what the model had so far, and a head that grows since moves the sections written
// further on (Rehead). A file not finished by WriteKvd2Model is removed with the object.
class Kvd2ModelFile {
 public:
  // Makes the temporary beside path, for a model whose head will be headSize bytes (Kvd2HeadSize).
  // False when it cannot be made; the reason is WriteKvd2Model's error.
  bool Open(const char* path, std::size_t headSize);
  // Writes the sections of records behind those already in the file (the model's meshes from the
  // count written so far on), each checked as WriteKvd2Model checks a mesh, and gives back their
  // vertices, matrices, strips and weights (their counts, name and properties stay), for models of
  // frameCount frames, with matrices when sampleMatrix. False, and nothing more goes in, once a
  // mesh or a write has failed; the reason is then WriteKvd2Model's error.
  bool Add(std::vector<Kvd2Mesh>& records, std::size_t frameCount, bool sampleMatrix);
  // How many mesh records are in the file.
  std::size_t Count() const { return sections.size(); }
  // Makes the head headSize bytes long, no shorter than it was: the sections written so far move
  // behind it. False when the file has failed; the reason is then WriteKvd2Model's error.
  bool Rehead(std::size_t headSize);

 private:
  friend bool WriteKvd2Model(Kvd2Model&, const char*, std::string*, FileBatch*, const ForEachSection&, bool,
                             Kvd2ModelFile*);
  struct Section {
    std::size_t offset;         // where the mesh's section begins
    std::uint32_t materialKey;  // the key it was written with
  };
  FileInPieces file;
  std::string target;
  bool opened = false;
  std::size_t head = 0;  // the head's size
  std::size_t end = 0;   // where the next section goes
  std::vector<Section> sections;
  std::string failure;  // "PATH: <reason>" once the file cannot be finished
};
void FreeKvd2Model(Kvd2Model* model);
