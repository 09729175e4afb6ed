// The bone file writer: magic, the two counts, then each bone's fixed part and its matrices, in
// little-endian order, put at the target path in one atomic step.
#include "format/kvd2_bone_file.h"

#include <cstring>

#include "format/file_notes.h"
#include "io/atomic_file.h"
#include "format/byte_writer.h"
#include "format/kvd2_layout.h"

namespace {

// Why the records cannot be written as a file that reads back with the same meaning, or empty.
std::string inconsistency(const Kvd2BoneFile& file) {
  const auto n = [](std::int64_t v) { return std::to_string(v); };
  if (file.boneCount < 0) return "negative bone count " + n(file.boneCount);
  if (file.frameCount < 0) return "negative frame count " + n(file.frameCount);
  if (file.bones.size() != static_cast<std::size_t>(file.boneCount))
    return "the bone count is " + n(file.boneCount) + " for " +
           n(static_cast<std::int64_t>(file.bones.size())) + " records";
  for (std::size_t k = 0; k < file.bones.size(); ++k) {
    const Kvd2BoneRecord& bone = file.bones[k];
    const std::int64_t position = static_cast<std::int64_t>(k);
    if (bone.matrices.size() != static_cast<std::size_t>(file.frameCount))
      return "bone " + n(position) + " has " + n(static_cast<std::int64_t>(bone.matrices.size())) +
             " matrices for " + n(file.frameCount) + " frames";
    // A reader finds a bone by its number, which is its position; a parent comes before its child.
    if (bone.index != position) return "bone " + n(position) + " carries index " + n(bone.index);
    if (bone.parentIndex != -1 && (bone.parentIndex < 0 || bone.parentIndex >= position))
      return "bone " + n(position) + " has parent " + n(bone.parentIndex) + ", not an earlier bone";
  }
  return {};
}

}  // namespace

std::vector<std::uint8_t> EncodeKvd2BoneFile(const Kvd2BoneFile& file) {
  std::size_t size = kvd2::kMagicSize + kvd2::kBoneHeaderSize;
  for (const Kvd2BoneRecord& bone : file.bones) size += kvd2::kBoneFixedSize + bone.matrices.size() * kvd2::kMatrixSize;
  std::vector<std::uint8_t> bytes(size);
  ByteWriter w(bytes.data(), bytes.size());
  w.Bytes(kvd2::kBoneMagic, kvd2::kMagicSize);
  w.I32(file.boneCount);
  w.I32(file.frameCount);
  static_assert(sizeof(Kvd2Matrix) == kvd2::kMatrixSize);
  for (const Kvd2BoneRecord& bone : file.bones) {
    w.Bytes(bone.name, kvd2::kNameSize);
    w.I32(bone.index);
    w.I32(bone.parentIndex);
    w.Words<4>(bone.matrices.data(), bone.matrices.size() * kvd2::kMatrixSize / 4);
  }
  return bytes;
}

bool WriteKvd2BoneFile(Kvd2BoneFile& file, const char* path, std::string* error, FileBatch* batch) {
  const std::string target = path ? path : "";
  if (const std::string why = inconsistency(file); !why.empty()) {
    if (error) *error = target + ": " + why;
    return false;
  }
  if (!WriteFileAtomically(target, EncodeKvd2BoneFile(file), error, batch)) return false;
  if (batch) batch->Describe(target, DescribeBones(file));
  return true;
}

void FreeKvd2BoneFile(Kvd2BoneFile* file) {
  if (!file) return;
  *file = Kvd2BoneFile{};
}
