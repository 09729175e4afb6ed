// The model file writer: turns a Kvd2Model into the file's bytes, field by field in the fixed
// little-endian layout, and puts them at the target path in one atomic step.
#include "format/kvd2_model.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <type_traits>

#include "format/file_notes.h"
#include "host/release_memory.h"
#include "io/atomic_file.h"
#include "format/byte_writer.h"
#include "format/kvd2_layout.h"

namespace {

using namespace kvd2;

// The text the file carries: up to its first NUL, as a C reader of the file sees it.
std::string_view fileText(const std::string& text) {
  return std::string_view(text.c_str(), std::strlen(text.c_str()));
}

// Vertices, matrices and weights are records made only of 32-bit words, so whole arrays of them
// go out in one copy.
static_assert(sizeof(Kvd2Vertex) == kVertexSize && std::is_trivially_copyable_v<Kvd2Vertex>);
static_assert(sizeof(Kvd2Matrix) == kMatrixSize && std::is_trivially_copyable_v<Kvd2Matrix>);
static_assert(sizeof(Kvd2Weight) == kWeightSize && std::is_trivially_copyable_v<Kvd2Weight>);

std::size_t lengthAndTextSize(const std::string& text) { return kTextLengthSize + fileText(text).size() + 1; }

void writeLengthAndText(ByteWriter& w, const std::string& text) {
  const std::string_view t = fileText(text);
  w.U32(static_cast<std::uint32_t>(t.size() + 1));
  w.Bytes(t.data(), t.size());
  w.U8(0);
}

bool hasWeightsSection(const Kvd2Mesh& mesh) { return mesh.hasSkin && mesh.vertexCount > 0; }

std::size_t meshSize(bool sampleMatrix, const Kvd2Mesh& mesh) {
  std::size_t size = kMeshFixedSize + lengthAndTextSize(mesh.properties) + mesh.vertices.size() * kVertexSize;
  if (sampleMatrix) size += mesh.matrices.size() * kMatrixSize;
  size += kStripCountSize + mesh.strips.size() * kIndexCountSize + mesh.strips.IndexCount() * kIndexSize;
  if (hasWeightsSection(mesh))
    for (const Kvd2VertexWeights& vertex : mesh.weights)
      size += kInfluenceCountSize + vertex.items.size() * kWeightSize;
  return size;
}

}  // namespace

std::size_t Kvd2HeadSize(const Kvd2Model& model) {
  std::size_t size = kMagicSize + kHeaderSize + model.materials.size() * kMaterialSize;
  for (const Kvd2Tag& tag : model.tags)
    size += kNameSize + lengthAndTextSize(tag.properties) + tag.positions.size() * 4;
  return size;
}

namespace {

void writeMesh(ByteWriter& w, bool sampleMatrix, const Kvd2Mesh& mesh) {
  w.Bytes(mesh.name, kNameSize);
  w.I16(mesh.vertexCount);
  w.Zeros(kMeshMaterialKey - kMeshVertexCount - 2);
  w.U32(mesh.materialKey);
  w.U8(mesh.hasSkin);
  w.Zeros(kMeshWeightCount - kMeshHasSkin - 1);
  w.U32(mesh.weightCount);
  writeLengthAndText(w, mesh.properties);

  w.Words<4>(mesh.vertices.data(), mesh.vertices.size() * kVertexSize / 4);
  if (sampleMatrix) w.Words<4>(mesh.matrices.data(), mesh.matrices.size() * kMatrixSize / 4);

  w.U16(static_cast<std::uint16_t>(mesh.strips.size()));
  for (const Kvd2Strip& strip : mesh.strips) {
    w.U16(static_cast<std::uint16_t>(strip.indices.size()));
    w.Words<2>(strip.indices.data(), strip.indices.size());
  }

  if (hasWeightsSection(mesh)) {
    for (const Kvd2VertexWeights& vertex : mesh.weights) {
      w.U32(static_cast<std::uint32_t>(vertex.items.size()));
      w.Words<4>(vertex.items.data(), vertex.items.size() * kWeightSize / 4);
    }
  }
}

// Why mesh k's counts and arrays disagree, or empty when they agree. A file is only written when a
// reader can walk it with the counts it states.
std::string meshInconsistency(std::size_t k, const Kvd2Mesh& mesh, std::size_t frames, bool sampleMatrix) {
  const auto n = [](std::size_t v) { return std::to_string(v); };
  const std::string which = "mesh " + n(k) + " (" + std::string(mesh.name, strnlen(mesh.name, kNameSize)) + ")";
  if (mesh.vertexCount < 0) return which + " has a negative vertex count";
  const std::size_t vertices = static_cast<std::size_t>(mesh.vertexCount);
  const std::size_t expected = sampleMatrix ? vertices : vertices * frames;
  if (mesh.vertices.size() != expected)
    return which + " has " + n(mesh.vertices.size()) + " vertices where " + n(expected) + " belong";
  if (sampleMatrix && mesh.matrices.size() != frames)
    return which + " has " + n(mesh.matrices.size()) + " matrices for " + n(frames) + " frames";
  if (mesh.strips.size() > 65535) return which + " has " + n(mesh.strips.size()) + " strips, at most 65535 fit";
  for (std::size_t s = 0; s < mesh.strips.size(); ++s)
    if (mesh.strips[s].indices.size() > 65535)
      return which + " strip " + n(s) + " has " + n(mesh.strips[s].indices.size()) + " indices, at most 65535 fit";
  // The largest index of all the strips first, in one pass the compiler can run over many at
  // once; only a mesh that names a vertex past the end is looked through for the first such index.
  std::uint16_t largest = 0;
  for (std::uint16_t index : mesh.strips.AllIndices()) largest = std::max(largest, index);
  if (mesh.strips.IndexCount() > 0 && largest >= vertices) {
    for (std::size_t s = 0; s < mesh.strips.size(); ++s)
      for (std::uint16_t index : mesh.strips[s].indices)
        if (index >= vertices) return which + " strip " + n(s) + " names vertex " + n(index) + " of " + n(vertices);
  }
  if (mesh.hasSkin && vertices > 0) {
    if (mesh.weights.size() != vertices)
      return which + " has weights for " + n(mesh.weights.size()) + " of its " + n(vertices) + " vertices";
    std::uint64_t total = 0;
    for (const Kvd2VertexWeights& v : mesh.weights) total += v.items.size();
    if (total != mesh.weightCount) return which + " counts " + n(mesh.weightCount) + " weights but holds " + n(total);
  } else if (mesh.weightCount != 0) {
    return which + " counts " + n(mesh.weightCount) + " weights but has no weights section";
  }
  return {};
}

// Why the model's counts and arrays disagree, or empty when they agree; the meshes before from
// are in the file already, checked as they went in.
std::string inconsistency(const Kvd2Model& model, std::size_t from) {
  const auto n = [](std::size_t v) { return std::to_string(v); };
  if (model.materials.size() != model.materialCount)
    return "the header counts " + n(model.materialCount) + " materials for " + n(model.materials.size()) +
           " records";
  if (model.tags.size() != model.tagCount)
    return "the header counts " + n(model.tagCount) + " tags for " + n(model.tags.size()) + " records";
  if (model.meshes.size() != model.meshCount)
    return "the header counts " + n(model.meshCount) + " meshes for " + n(model.meshes.size()) + " records";
  if (model.boneCount < 0) return "negative bone count " + std::to_string(model.boneCount);
  const std::size_t frames = model.frameCount;
  for (std::size_t t = 0; t < model.tags.size(); ++t) {
    if (model.tags[t].positions.size() != frames * 3)
      return "tag " + n(t) + " has " + n(model.tags[t].positions.size()) + " position values for " +
             n(frames) + " frames";
  }
  for (std::size_t k = from; k < model.meshes.size(); ++k)
    if (std::string why = meshInconsistency(k, model.meshes[k], frames, model.sampleMatrix != 0); !why.empty())
      return why;
  return {};
}

}  // namespace

void CopyFixedName(char (&field)[kNameSize], const std::string& text) {
  std::memset(field, 0, sizeof field);
  const std::string_view t = fileText(text);
  std::memcpy(field, t.data(), std::min(t.size(), kNameSize - 1));
}

namespace {

// A section must end exactly where the next begins: a byte left over would carry whatever the
// buffer held before.
void checkFilled(const ByteWriter& w) {
  if (w.Left() != 0) throw std::length_error("byte writer: the buffer is longer than the file");
}

// Where the encoder's sections go. Mesh sections may be encoded side by side, so every call may
// come from several threads at once.
class SectionSink {
 public:
  static constexpr std::size_t kHead = ~std::size_t{0};
  virtual ~SectionSink() = default;
  // Room for the section at offset when the sink holds the whole file; null when the section's
  // bytes are to be handed to Put, piece by piece.
  virtual std::uint8_t* InPlace(std::size_t offset) = 0;
  // Bytes of a section at their offset in the file; false stops the encoding.
  virtual bool Put(const std::uint8_t* bytes, std::size_t offset, std::size_t count) = 0;
  // Every byte of mesh's section (kHead: of the head) is in place.
  virtual void Done(std::size_t mesh) { (void)mesh; }
};

// The most of a section held at once when it goes to Put: a mesh of many frames makes a long
// section, which then passes through a window of this size.
constexpr std::size_t kSectionWindow = std::size_t{1} << 20;

void writeHead(ByteWriter& w, const Kvd2Model& model) {
  w.Bytes(kModelMagic, kMagicSize);
  w.Bytes(model.name, kNameSize);
  w.U16(model.frameCount);
  w.U16(model.meshCount);
  w.U16(model.materialCount);
  w.U16(model.tagCount);
  // This system never makes reserved records, so none are counted or written.
  w.U16(0);
  w.U8(model.anySkin);
  w.U8(model.sampleMatrix);
  w.I32(model.boneCount);

  for (const Kvd2Material& material : model.materials) {
    w.Bytes(material.textureFile, kNameSize);
    w.Zeros(kMaterialKey - kMaterialReserved);
    w.U32(material.materialKey);
  }
  for (const Kvd2Tag& tag : model.tags) {
    w.Bytes(tag.name, kNameSize);
    writeLengthAndText(w, tag.properties);
    w.Words<4>(tag.positions.data(), tag.positions.size());
  }
}

template <typename Write>
bool encodeSection(SectionSink& sink, std::size_t offset, std::size_t size, std::size_t mesh,
                   const Write& write) {
  if (std::uint8_t* bytes = sink.InPlace(offset)) {
    ByteWriter w(bytes, size);
    write(w);
    checkFilled(w);
  } else {
    // Not cleared beforehand, since every byte of the window is written before it goes.
    const std::size_t window = std::clamp<std::size_t>(size, 1, kSectionWindow);
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[window]);
    std::size_t drained = 0;
    bool written = true;
    ByteWriter w(buffer.get(), window, size, [&](const std::uint8_t* bytes, std::size_t count) {
      written = written && sink.Put(bytes, offset + drained, count);
      drained += count;
    });
    write(w);
    checkFilled(w);
    w.Flush();
    if (!written) return false;
  }
  sink.Done(mesh);
  return true;
}

// Encodes the sections of meshes[0] to meshes[count - 1], mesh k at offsets[k] and exactly as long
// as offsets[k + 1] - offsets[k] say, side by side when forEach runs them so. False when the sink
// stopped it.
bool encodeMeshSections(const Kvd2Mesh* meshes, std::size_t count, const std::size_t* offsets, bool sampleMatrix,
                        const ForEachSection& forEach, SectionSink& sink) {
  std::atomic<bool> going{true};
  const auto encodeMesh = [&](std::size_t k) {
    if (!going) return;
    if (!encodeSection(sink, offsets[k], offsets[k + 1] - offsets[k], k,
                       [&](ByteWriter& w) { writeMesh(w, sampleMatrix, meshes[k]); }))
      going = false;
  };
  if (forEach) {
    forEach(count, encodeMesh);
  } else {
    for (std::size_t k = 0; k < count; ++k) encodeMesh(k);
  }
  return going;
}

bool encodeHead(const Kvd2Model& model, std::size_t size, SectionSink& sink) {
  return encodeSection(sink, 0, size, SectionSink::kHead, [&](ByteWriter& w) { writeHead(w, model); });
}

// The whole file in one buffer, each section encoded in place.
class BufferSink : public SectionSink {
 public:
  explicit BufferSink(std::uint8_t* bytes) : bytes(bytes) {}
  std::uint8_t* InPlace(std::size_t offset) override { return bytes + offset; }
  bool Put(const std::uint8_t*, std::size_t, std::size_t) override { return true; }

 private:
  std::uint8_t* bytes;
};

// Each piece written into the file at its offset as soon as it is encoded, so that only the
// windows of the sections being encoded are held, never the whole file. With a model to
// release from, each mesh record gives its arrays back once its section is written (its counts,
// name and properties stay).
class FileSink : public SectionSink {
 public:
  FileSink(FileInPieces& file, Kvd2Mesh* releaseFrom) : file(file), releaseFrom(releaseFrom) {}
  std::uint8_t* InPlace(std::size_t) override { return nullptr; }
  bool Put(const std::uint8_t* bytes, std::size_t offset, std::size_t count) override {
    return file.Put(offset, bytes, count);
  }
  void Done(std::size_t mesh) override {
    if (!releaseFrom || mesh == kHead) return;
    Kvd2Mesh& record = releaseFrom[mesh];
    ReleaseMemory(record.vertices);
    ReleaseMemory(record.matrices);
    record.strips.Release();
    ReleaseMemory(record.weights);
  }

 private:
  FileInPieces& file;
  Kvd2Mesh* releaseFrom;
};

// Where each of count meshes' sections begins when the first begins at from, and where the last
// ends.
std::vector<std::size_t> meshOffsets(const Kvd2Mesh* meshes, std::size_t count, std::size_t from, bool sampleMatrix) {
  std::vector<std::size_t> offsets(count + 1, from);
  for (std::size_t k = 0; k < count; ++k) offsets[k + 1] = offsets[k] + meshSize(sampleMatrix, meshes[k]);
  return offsets;
}

}  // namespace

std::vector<std::uint8_t> EncodeKvd2Model(const Kvd2Model& model, const ForEachSection& forEach) {
  // The head (magic, header, materials and tags) at 0, mesh k at offsets[k], the end of the file
  // at offsets.back().
  const std::vector<std::size_t> offsets =
      meshOffsets(model.meshes.data(), model.meshes.size(), Kvd2HeadSize(model), model.sampleMatrix != 0);
  std::vector<std::uint8_t> bytes(offsets.back());
  BufferSink sink(bytes.data());
  if (encodeHead(model, offsets[0], sink))
    encodeMeshSections(model.meshes.data(), model.meshes.size(), offsets.data(), model.sampleMatrix != 0, forEach,
                       sink);
  return bytes;
}

bool Kvd2ModelFile::Open(const char* path, std::size_t headSize) {
  target = path ? path : "";
  head = headSize;
  end = headSize;
  sections.clear();
  failure.clear();
  if (!file.Open(target, &failure)) return false;
  opened = true;
  return true;
}

bool Kvd2ModelFile::Add(std::vector<Kvd2Mesh>& records, std::size_t frameCount, bool sampleMatrix) {
  if (!opened || !failure.empty()) return false;
  for (std::size_t k = 0; k < records.size(); ++k) {
    if (std::string why = meshInconsistency(sections.size() + k, records[k], frameCount, sampleMatrix); !why.empty()) {
      failure = target + ": " + why;
      return false;
    }
  }
  const std::vector<std::size_t> offsets = meshOffsets(records.data(), records.size(), end, sampleMatrix);
  FileSink sink(file, records.data());
  for (std::size_t k = 0; k < records.size(); ++k) sections.push_back({offsets[k], records[k].materialKey});
  end = offsets.back();
  return encodeMeshSections(records.data(), records.size(), offsets.data(), sampleMatrix, {}, sink);
}

bool Kvd2ModelFile::Rehead(std::size_t headSize) {
  if (!opened || !failure.empty()) return false;
  if (headSize == head) return true;
  // Materials and tags are only ever added to a model, so its head only grows.
  if (headSize < head) {
    failure = target + ": the model's head shrank after its first meshes were written";
    return false;
  }
  // A failure to move is the file's own, told when it is finished.
  if (end > head) (void)file.Move(head, headSize, end - head);
  const std::size_t shift = headSize - head;
  for (Section& section : sections) section.offset += shift;
  end += shift;
  head = headSize;
  return true;
}

bool WriteKvd2Model(Kvd2Model& model, const char* path, std::string* error, FileBatch* batch,
                    const ForEachSection& forEach, bool releaseMeshes, Kvd2ModelFile* begun) {
  const std::string target = path ? path : "";
  model.reservedCount = 0;
  Kvd2ModelFile own;
  Kvd2ModelFile& written = begun ? *begun : own;
  const std::size_t from = begun ? begun->sections.size() : 0;
  const auto refuse = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (const std::string why = inconsistency(model, from); !why.empty()) return refuse(target + ": " + why);
  const std::size_t headSize = Kvd2HeadSize(model);
  if (!begun) {
    if (!own.Open(path, headSize)) return refuse(own.failure);
  } else if (!begun->failure.empty()) {
    return refuse(begun->failure);
  } else if (!begun->opened || begun->target != target || from > model.meshes.size()) {
    return refuse(target + ": the model changed after its first meshes were written");
  } else if (!begun->Rehead(headSize)) {
    return refuse(begun->failure);
  }
  // Said of the file before its meshes' arrays go as they are written.
  const std::string note = batch ? DescribeModel(model) : std::string();
  Kvd2Mesh* rest = model.meshes.data() + from;
  const std::size_t restCount = model.meshes.size() - from;
  const bool sampleMatrix = model.sampleMatrix != 0;
  const std::vector<std::size_t> offsets = meshOffsets(rest, restCount, written.end, sampleMatrix);
  FileSink sink(written.file, releaseMeshes ? rest : nullptr);
  bool encoded = encodeMeshSections(rest, restCount, offsets.data(), sampleMatrix, forEach, sink);
  // A mesh written ahead went with the key its material had then; the texture conversion may have
  // given the material another since.
  for (std::size_t k = 0; k < from && encoded; ++k) {
    if (model.meshes[k].materialKey == written.sections[k].materialKey) continue;
    std::uint8_t key[4];
    ByteWriter w(key, sizeof key);
    w.U32(model.meshes[k].materialKey);
    encoded = written.file.Rewrite(written.sections[k].offset + kMeshMaterialKey, key, sizeof key);
  }
  encoded = encoded && encodeHead(model, headSize, sink);
  if (!encoded) written.file.Fail(EIO);
  written.opened = false;
  if (!written.file.Finish(offsets.back(), error, batch)) return false;
  if (batch) batch->Describe(target, note);
  return true;
}

void FreeKvd2Model(Kvd2Model* model) {
  if (!model) return;
  // The records own their arrays by value; releasing is emptying them, and the counts follow so
  // that a released model describes no content.
  *model = Kvd2Model{};
}
