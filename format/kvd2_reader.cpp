// The reader of model and bone files. It walks the bytes with the counts the file states and
// checks each count against the bytes that remain before it allocates or reads anything, so a
// damaged or hostile file is refused with one line and never read out of bounds.
#include "format/kvd2_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "format/byte_reader.h"
#include "format/kvd2_layout.h"
#include "io/mapped_file.h"

namespace {

using namespace kvd2;

// One walk over a file: the cursor, the section being read and the first refusal.
class Walk {
 public:
  // The Walk neither copies nor owns bytes or error, so both must outlive it. A null error just
  // drops the message, because Refuse tests it.
  Walk(const std::uint8_t* bytes, std::size_t size, std::string* error) : in(bytes, size), error(error) {}

  // Left public because the functions below take single fields from it directly. They do so only
  // after one of the Need checks has covered those bytes, and a new read must keep that order.
  ByteReader in;

  // Set before the checks it is to describe, since Refuse puts the latest name at the front of its
  // message.
  void Section(std::string name) { section = std::move(name); }
  // Refuses the file: "<section> at byte <offset>: <reason>".
  bool Refuse(const std::string& reason, std::size_t offset) {
    if (error) *error = section + " at byte " + std::to_string(offset) + ": " + reason;
    // Returning false lets a caller refuse and leave in one statement.
    return false;
  }
  // Points at the cursor, which suits a check made before anything is taken. Once the field has
  // been read, the caller has to pass the offset it saved beforehand.
  bool Refuse(const std::string& reason) { return Refuse(reason, in.Offset()); }
  // Refuses unless count items of itemSize bytes remain.
  bool Need(std::uint64_t count, std::size_t itemSize, const char* what) {
    if (in.HasItems(count, itemSize)) return true;
    // The product is not printed: for hostile counts it need not fit in 64 bits.
    return Refuse(std::to_string(count) + " " + what + " of " + std::to_string(itemSize) +
                  " bytes each overrun the " + std::to_string(in.Remaining()) + " bytes that remain");
  }
  // For sections of varying size: count of them take at least minimum bytes each.
  bool NeedAtLeast(std::uint64_t count, std::size_t minimum, const char* what) {
    // Passing this only bounds the count, so that the array sized by it cannot outgrow the file.
    // Each item's varying part still needs its own check when its turn comes.
    if (in.HasItems(count, minimum)) return true;
    return Refuse(std::to_string(count) + " " + what + " of at least " + std::to_string(minimum) +
                  " bytes each overrun the " + std::to_string(in.Remaining()) + " bytes that remain");
  }
  bool NeedBytes(std::size_t count, const char* what) {
    if (in.Has(count)) return true;
    return Refuse(std::string(what) + " needs " + std::to_string(count) + " bytes, " +
                  std::to_string(in.Remaining()) + " remain");
  }

  // Fixed name fields always end in a NUL.
  bool Name(char (&field)[kNameSize], const char* what) {
    // Kept before the read moves the cursor, so that a missing NUL is reported at the field's
    // first byte and not 64 bytes further on.
    const std::size_t at = in.Offset();
    if (!NeedBytes(kNameSize, what)) return false;
    in.Bytes(field, kNameSize);
    if (std::memchr(field, 0, kNameSize) == nullptr)
      return Refuse(std::string(what) + " has no terminating NUL", at);
    return true;
  }
  // L, then L bytes of text whose last byte is its NUL.
  bool Text(std::string* text) {
    // The stored length includes the NUL: "abc" is a length of 4 and then four bytes, and an empty
    // text is a length of 1 and a single NUL.
    std::uint32_t length = 0;
    const std::size_t at = in.Offset();
    if (!NeedBytes(kTextLengthSize, "text length")) return false;
    in.U32(&length);
    if (length == 0) return Refuse("text length 0 leaves no room for its NUL", at);
    if (!NeedBytes(length, "text")) return false;
    const std::size_t textAt = in.Offset();
    const std::uint8_t* p = in.Take(length);
    // This check must come before the strlen below, which relies on a NUL within the bytes taken.
    if (p[length - 1] != 0)
      return Refuse("text of " + std::to_string(length) + " bytes does not end in a NUL", textAt);
    // The text ends at its first NUL, while the cursor has moved past the whole length. Six bytes
    // holding "ab", NUL, "cd", NUL give "ab", and reading goes on behind the sixth.
    text->assign(reinterpret_cast<const char*>(p), std::strlen(reinterpret_cast<const char*>(p)));
    return true;
  }
  // Checks no bounds itself: the callers have already made sure that the whole array of matrices
  // remains. The result is always true and the callers ignore it.
  bool Matrix(Kvd2Matrix* m) {
    for (auto& row : m->m)
      for (float& c : row) in.F32(&c);
    return true;
  }
  // Takes 3 + 2 + 3 floats and one colour word, the 36 bytes of kVertexSize. As with Matrix, the
  // caller checks the whole array first.
  bool Vertex(Kvd2Vertex* v) {
    for (float& c : v->position) in.F32(&c);
    for (float& c : v->uv) in.F32(&c);
    for (float& c : v->normal) in.F32(&c);
    in.U32(&v->color);
    return true;
  }
  bool Magic(const char (&magic)[kMagicSize], const char* kind) {
    Section("magic");
    if (!NeedBytes(kMagicSize, kind)) return false;
    const std::uint8_t* p = in.Take(kMagicSize);
    // Compares four bytes, NUL included. That same NUL is what lets the message below append magic
    // as a C string.
    if (std::memcmp(p, magic, kMagicSize) != 0)
      return Refuse(std::string("not a ") + kind + " (no \"" + magic + "\" magic)", 0);
    return true;
  }
  // Neither format has a trailer, so bytes left here mean that the counts and the contents
  // disagree.
  bool End() {
    Section("end of file");
    if (in.Remaining() == 0) return true;
    return Refuse(std::to_string(in.Remaining()) + " bytes follow the last section");
  }

 private:
  std::string* error;
  std::string section;
};

// Builds labels such as "mesh 3", numbered from 0 like the arrays.
std::string at(const char* what, std::size_t k) { return std::string(what) + " " + std::to_string(k); }

// Reads one mesh section in file order. The header must already be in model, since frameCount and
// sampleMatrix decide how much follows. With whole false it takes the same path and makes the same
// checks, but leaves vertices, matrices, strips and weights unfilled. The name, properties and
// counts are stored either way.
bool readMesh(Walk& w, const Kvd2Model& model, std::size_t k, Kvd2Mesh* mesh, bool whole) {
  ByteReader& in = w.in;
  w.Section(at("mesh", k));
  // Refusals of fields in the fixed part are reported relative to this, long after the cursor has
  // passed them.
  const std::size_t fixedAt = in.Offset();
  if (!w.NeedBytes(kMeshFixedSize, "the fixed part")) return false;
  if (!w.Name(mesh->name, "the name")) return false;
  in.I16(&mesh->vertexCount);
  // Steps over 68 - 64 - 2 = 2 filler bytes, whose values are not looked at. The skip behind
  // hasSkin is 76 - 72 - 1 = 3 bytes.
  in.Skip(kMeshMaterialKey - kMeshVertexCount - 2);
  in.U32(&mesh->materialKey);
  in.U8(&mesh->hasSkin);
  in.Skip(kMeshWeightCount - kMeshHasSkin - 1);
  in.U32(&mesh->weightCount);
  // Has to come before the cast to size_t below, which would turn -1 into an enormous count.
  if (mesh->vertexCount < 0)
    return w.Refuse("negative vertex count " + std::to_string(mesh->vertexCount), fixedAt + kMeshVertexCount);
  if (!mesh->hasSkin && mesh->weightCount != 0)
    return w.Refuse("weight count " + std::to_string(mesh->weightCount) + " without skin",
                    fixedAt + kMeshWeightCount);

  w.Section(at("mesh", k) + " properties");
  if (!w.Text(&mesh->properties)) return false;

  const std::size_t vertices = static_cast<std::size_t>(mesh->vertexCount);
  const std::size_t frames = model.frameCount;
  // With sampleMatrix the vertices are stored once and each frame adds a matrix; otherwise each
  // frame has its own copy of them. For 100 vertices and 30 frames that is 100 vertices and 30
  // matrices (5,520 bytes) against 3,000 vertices (108,000 bytes). Without matrices, a frameCount
  // of 0 gives an empty array whatever the vertex count.
  const std::size_t stored = model.sampleMatrix ? vertices : vertices * frames;
  w.Section(at("mesh", k) + " vertices");
  if (!w.Need(std::uint64_t{vertices} * (model.sampleMatrix ? 1 : frames), kVertexSize, "vertices")) return false;
  if (whole) {
    // resize leaves these vertices unwritten, so the loop has to fill each field of each one.
    mesh->vertices.resize(stored);
    for (Kvd2Vertex& v : mesh->vertices) w.Vertex(&v);
  } else {
    in.Skip(stored * kVertexSize);
  }
  if (model.sampleMatrix) {
    w.Section(at("mesh", k) + " matrices");
    if (!w.Need(frames, kMatrixSize, "matrices")) return false;
    if (whole) {
      mesh->matrices.resize(frames);
      for (Kvd2Matrix& m : mesh->matrices) w.Matrix(&m);
    } else {
      in.Skip(frames * kMatrixSize);
    }
  }

  w.Section(at("mesh", k) + " strips");
  std::uint16_t stripCount = 0;
  if (!w.NeedBytes(kStripCountSize, "the strip count")) return false;
  in.U16(&stripCount);
  // Bounds the count by the two bytes each strip needs for its index count; the indices are
  // checked strip by strip in the loop.
  if (!w.NeedAtLeast(stripCount, kIndexCountSize, "strips")) return false;
  // AddRoom appends, so the list has to start empty.
  if (whole) mesh->strips.clear();
  for (std::size_t s = 0; s < stripCount; ++s) {
    std::uint16_t indexCount = 0;
    if (!w.NeedBytes(kIndexCountSize, "an index count")) return false;
    in.U16(&indexCount);
    if (!w.Need(indexCount, kIndexSize, ("indices of strip " + std::to_string(s)).c_str())) return false;
    // Stays null in an outline, where the indices are still read and checked but not kept.
    std::uint16_t* indices = nullptr;
    if (whole) indices = mesh->strips.AddRoom(indexCount).data();
    for (std::size_t i = 0; i < indexCount; ++i) {
      std::uint16_t index = 0;
      in.U16(&index);
      // The bound is vertexCount, not the stored number: with 100 vertices and 30 frames, 99 is
      // the highest index accepted although 3,000 vertices are stored. The cursor is already past
      // the index, hence the step back in the reported offset.
      if (index >= vertices)
        return w.Refuse("strip " + std::to_string(s) + " names vertex " + std::to_string(index) + " of " +
                            std::to_string(vertices),
                        in.Offset() - kIndexSize);
      if (indices) indices[i] = index;
    }
  }

  // The same condition as the writer's hasWeightsSection. The two must change together, or the
  // reader would lose its place in the file.
  if (mesh->hasSkin && vertices > 0) {
    w.Section(at("mesh", k) + " weights");
    if (!w.NeedAtLeast(vertices, kInfluenceCountSize, "vertex weight lists")) return false;
    if (whole) mesh->weights.resize(vertices);
    // 64 bits wide, so that a sum of 32-bit counts cannot wrap round to a value that matches
    // weightCount.
    std::uint64_t total = 0;
    for (std::size_t v = 0; v < vertices; ++v) {
      std::uint32_t count = 0;
      if (!w.NeedBytes(kInfluenceCountSize, "an influence count")) return false;
      in.U32(&count);
      // Checked before the list is sized, since a damaged count could ask for up to 4,294,967,295
      // weights.
      if (!w.Need(count, kWeightSize, ("weights of vertex " + std::to_string(v)).c_str())) return false;
      total += count;
      if (!whole) {
        in.Skip(std::size_t{count} * kWeightSize);
        continue;
      }
      std::vector<Kvd2Weight>& items = mesh->weights[v].items;
      items.resize(count);
      for (Kvd2Weight& item : items) {
        in.F32(&item.weight);
        in.I32(&item.boneIndex);
      }
    }
    if (total != mesh->weightCount)
      return w.Refuse("the fixed part counts " + std::to_string(mesh->weightCount) +
                      " weights, the vertices " + std::to_string(total));
  } else if (mesh->hasSkin && mesh->weightCount != 0) {
    // A skinned mesh without vertices has no weights section, so 0 is the only count that agrees
    // with the file.
    return w.Refuse("weight count " + std::to_string(mesh->weightCount) + " for a mesh without vertices",
                    fixedAt + kMeshWeightCount);
  }
  return true;
}

// Reads the sections strictly in file order, because where each begins follows from the counts and
// lengths before it. The first refusal ends the walk, and the caller discards what was filled so
// far.
bool readModel(Walk& w, Kvd2Model* model, Kvd2Read what) {
  const bool whole = what == Kvd2Read::kWhole;
  ByteReader& in = w.in;
  if (!w.Magic(kModelMagic, "model file")) return false;

  // The header follows the magic; its offsets count from there.
  w.Section("header");
  // One check covers the whole header: 64 bytes of name, five 16-bit counts, two flag bytes and
  // the 32-bit bone count make 80.
  if (!w.NeedBytes(kHeaderSize, "the header")) return false;
  if (!w.Name(model->name, "the model name")) return false;
  in.U16(&model->frameCount);
  in.U16(&model->meshCount);
  in.U16(&model->materialCount);
  in.U16(&model->tagCount);
  in.U16(&model->reservedCount);
  in.U8(&model->anySkin);
  in.U8(&model->sampleMatrix);
  in.I32(&model->boneCount);
  // The bone count is at 76 behind the 4-byte magic, so its refusal names byte 80 of the file.
  if (model->boneCount < 0)
    return w.Refuse("negative bone count " + std::to_string(model->boneCount), kMagicSize + kHeaderBoneCount);

  w.Section("materials");
  // Covers the records as a whole, so the skip and the key behind each name need no check of their
  // own.
  if (!w.Need(model->materialCount, kMaterialSize, "material records")) return false;
  model->materials.resize(model->materialCount);
  for (std::size_t k = 0; k < model->materials.size(); ++k) {
    w.Section(at("material", k));
    Kvd2Material& material = model->materials[k];
    if (!w.Name(material.textureFile, "the texture file name")) return false;
    in.Skip(kMaterialKey - kMaterialReserved);
    in.U32(&material.materialKey);
  }
  // Leaves before End, so whatever follows the materials is not examined. The counts then hold
  // what the header says, while tags and meshes are empty.
  if (what == Kvd2Read::kMaterials) return true;

  // Every tag takes at least its name, its text length and one NUL.
  w.Section("tags");
  // At 69 bytes a tag, a count of 65,535 is refused unless 4,521,915 bytes remain. Positions are
  // not in that minimum; they are checked for each tag below.
  if (!w.NeedAtLeast(model->tagCount, kShortestTag, "tag sections")) return false;
  model->tags.resize(model->tagCount);
  for (std::size_t k = 0; k < model->tags.size(); ++k) {
    Kvd2Tag& tag = model->tags[k];
    w.Section(at("tag", k));
    if (!w.Name(tag.name, "the name")) return false;
    w.Section(at("tag", k) + " properties");
    if (!w.Text(&tag.properties)) return false;
    w.Section(at("tag", k) + " positions");
    if (!w.Need(model->frameCount, kPositionSize, "positions")) return false;
    tag.positions.resize(std::size_t{model->frameCount} * 3);
    for (float& c : tag.positions) in.F32(&c);
  }

  // Reserved records have no meaning to this system; they are stepped over.
  w.Section("reserved records");
  if (!w.Need(model->reservedCount, kReservedRecordSize, "reserved records")) return false;
  // The count itself stays in the model; WriteKvd2Model sets it to 0 before it writes.
  in.Skip(std::size_t{model->reservedCount} * kReservedRecordSize);

  w.Section("meshes");
  // The smallest mesh is 80 + 5 + 2 = 87 bytes: the fixed part, an empty text and a strip count of
  // 0.
  if (!w.NeedAtLeast(model->meshCount, kShortestMesh, "mesh sections")) return false;
  model->meshes.resize(model->meshCount);
  for (std::size_t k = 0; k < model->meshes.size(); ++k)
    if (!readMesh(w, *model, k, &model->meshes[k], whole)) return false;
  return w.End();
}

// Reads the header and then the bones in order. Unlike meshes, the bone sections of a file are all
// the same length, so a single check can cover them before the array is sized.
bool readBones(Walk& w, Kvd2BoneFile* file) {
  ByteReader& in = w.in;
  if (!w.Magic(kBoneMagic, "bone file")) return false;
  w.Section("header");
  if (!w.NeedBytes(kBoneHeaderSize, "the header")) return false;
  in.I32(&file->boneCount);
  in.I32(&file->frameCount);
  if (file->boneCount < 0)
    return w.Refuse("negative bone count " + std::to_string(file->boneCount),
                    kMagicSize + kBoneHeaderBoneCount);
  if (file->frameCount < 0)
    return w.Refuse("negative frame count " + std::to_string(file->frameCount),
                    kMagicSize + kBoneHeaderFrameCount);

  const std::size_t frames = static_cast<std::size_t>(file->frameCount);
  // For 30 frames a section is 72 + 30 x 64 = 1,992 bytes.
  const std::uint64_t sectionSize = kBoneFixedSize + std::uint64_t{frames} * kMatrixSize;
  w.Section("bones");
  if (!w.Need(static_cast<std::uint64_t>(file->boneCount), static_cast<std::size_t>(sectionSize),
              "bone sections"))
    return false;
  file->bones.resize(static_cast<std::size_t>(file->boneCount));
  for (std::size_t k = 0; k < file->bones.size(); ++k) {
    Kvd2BoneRecord& bone = file->bones[k];
    w.Section(at("bone", k));
    const std::size_t start = in.Offset();
    if (!w.Name(bone.name, "the name")) return false;
    in.I32(&bone.index);
    in.I32(&bone.parentIndex);
    // The stored index must equal the position, so a parentIndex can be used directly as a
    // subscript into bones.
    if (bone.index != static_cast<std::int64_t>(k))
      return w.Refuse("index " + std::to_string(bone.index) + " at position " + std::to_string(k),
                      start + kBoneIndex);
    // Since a parent must come earlier, the hierarchy has no cycles and one forward pass meets
    // each parent before its children. Bone 0 can only be a root: a parent of 0 is not below its
    // own index.
    if (bone.parentIndex != -1 && (bone.parentIndex < 0 || bone.parentIndex >= bone.index))
      return w.Refuse("parent " + std::to_string(bone.parentIndex) + " is not an earlier bone",
                      start + kBoneParentIndex);
    w.Section(at("bone", k) + " matrices");
    if (!w.Need(frames, kMatrixSize, "matrices")) return false;
    bone.matrices.resize(frames);
    for (Kvd2Matrix& m : bone.matrices) w.Matrix(&m);
  }
  return w.End();
}

}  // namespace

bool ReadKvd2Model(const std::uint8_t* bytes, std::size_t size, Kvd2Model* model, std::string* error,
                   Kvd2Read what) {
  *model = Kvd2Model{};
  Walk w(bytes, size, error);
  // A refusal falls through to a second reset, so the caller gets an empty model and not a
  // half-filled one.
  if (readModel(w, model, what)) return true;
  *model = Kvd2Model{};
  return false;
}

bool ReadKvd2BoneFile(const std::uint8_t* bytes, std::size_t size, Kvd2BoneFile* file, std::string* error) {
  *file = Kvd2BoneFile{};
  Walk w(bytes, size, error);
  // As with a model, a refused file leaves no partial records behind.
  if (readBones(w, file)) return true;
  *file = Kvd2BoneFile{};
  return false;
}

// Replaces the contents of bytes with the file's. On failure bytes is empty and error holds the
// path and the system's reason.
bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error) {
  bytes->clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    if (error) *error = path + ": " + std::strerror(errno);
    return false;
  }
  // Read straight into place, sized by the file's length; a file that is still growing (or a
  // pipe, whose length says nothing) is read on in blocks.
  struct stat info {};
  if (fstat(fileno(f), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
    bytes->reserve(static_cast<std::size_t>(info.st_size));
  for (;;) {
    const std::size_t at = bytes->size();
    // For a regular file of 1,000,000 bytes the first pass offers the reserved space and can read
    // it in one call. The next offers at least 65,536 bytes more, gets 0 and ends the loop.
    bytes->resize(std::max<std::size_t>(bytes->capacity(), at + 65536));
    const std::size_t got = std::fread(bytes->data() + at, 1, bytes->size() - at, f);
    // Cuts the array back to what arrived, so the zeros added by the resize above do not pass for
    // file contents.
    bytes->resize(at + got);
    if (got == 0 || std::feof(f) || std::ferror(f)) break;
  }
  const bool failed = std::ferror(f) != 0;
  // Saved before fclose, which may change errno.
  const int code = errno;
  std::fclose(f);
  if (failed) {
    bytes->clear();
    if (error) *error = path + ": " + std::strerror(code);
    return false;
  }
  return true;
}

namespace {

// A file read whole and walked by one of the readers; the reader's reason gets the path in front.
template <typename Records>
bool ReadWholeFile(const std::string& path, Records* records, std::string* error,
                   bool (*read)(const std::uint8_t*, std::size_t, Records*, std::string*)) {
  std::vector<std::uint8_t> bytes;
  // ReadFileBytes has already put the path in its message. On this failure the reader has not run,
  // so records keeps what it held.
  if (!ReadFileBytes(path, &bytes, error)) return false;
  std::string reason;
  if (read(bytes.data(), bytes.size(), records, &reason)) return true;
  if (error) *error = path + ": " + reason;
  return false;
}

// The front of a model file: the magic, the header and the material records it counts.
bool readFront(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    if (error) *error = path + ": " + std::strerror(errno);
    return false;
  }
  bytes->resize(kMagicSize + kHeaderSize);
  // A file shorter than 84 bytes leaves a shorter array, which ReadKvd2Model then refuses with its
  // own reason.
  bytes->resize(std::fread(bytes->data(), 1, bytes->size(), f));
  if (bytes->size() == kMagicSize + kHeaderSize) {
    std::uint16_t materials = 0;
    // Only the material count is needed to know how much more to read; the header is properly
    // checked later, in readModel.
    ByteReader header(bytes->data() + kMagicSize + kHeaderMaterialCount, 2);
    header.U16(&materials);
    // Three materials give 84 + 3 x 72 = 300 bytes. The 16-bit count keeps the largest front at
    // 4,718,604 bytes.
    bytes->resize(kMagicSize + kHeaderSize + std::size_t{materials} * kMaterialSize);
    const std::size_t at = kMagicSize + kHeaderSize;
    bytes->resize(at + std::fread(bytes->data() + at, 1, bytes->size() - at, f));
  }
  const bool failed = std::ferror(f) != 0;
  const int code = errno;
  std::fclose(f);
  if (failed && error) *error = path + ": " + std::strerror(code);
  return !failed;
}

// ReadWholeFile takes a pointer to a function of four parameters, and a default argument is not
// part of a function's type, so ReadKvd2Model needs this wrapper.
bool readWholeModel(const std::uint8_t* bytes, std::size_t size, Kvd2Model* model, std::string* error) {
  return ReadKvd2Model(bytes, size, model, error);
}

}  // namespace

bool ReadKvd2ModelFromPath(const std::string& path, Kvd2Model* model, std::string* error, Kvd2Read what) {
  if (what == Kvd2Read::kWhole) {
    return ReadWholeFile(path, model, error, readWholeModel);
  }
  std::string reason;
  if (what == Kvd2Read::kMaterials) {
    std::vector<std::uint8_t> front;
    if (readFront(path, &front, error) && ReadKvd2Model(front.data(), front.size(), model, &reason, what))
      return true;
    // An empty reason means readFront failed and has already filled error, which must not be
    // overwritten here.
    if (error && !reason.empty()) *error = path + ": " + reason;
    return false;
  }
  // The outline reads the fixed parts and the strips and steps over the vertices: mapped, the file
  // is not copied, and the pages it steps over are never read in.
  MappedFile file;
  if (!file.Open(path, &reason, MappedFile::Pages::kAsRead)) {
    if (error) *error = path + ": " + reason;
    return false;
  }
  // What the model keeps is copied out of the mapping, so nothing in it refers to file after the
  // return.
  if (ReadKvd2Model(file.data(), file.size(), model, &reason, what)) return true;
  if (error) *error = path + ": " + reason;
  return false;
}

bool ReadKvd2BoneFileFromPath(const std::string& path, Kvd2BoneFile* file, std::string* error) {
  // ReadKvd2BoneFile already has the four parameters ReadWholeFile expects, so it is passed
  // without a wrapper.
  return ReadWholeFile(path, file, error, ReadKvd2BoneFile);
}
