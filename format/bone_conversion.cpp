// The bone file step: flattens the captured bone set into bone file records, in the pre-order of
// the bone numbers, and writes the file.
#include <cstdint>
#include <string>

#include "export/kvd_exp.h"
#include "format/kvd2_bone_file.h"
#include "format/model_conversion.h"

namespace {

// The frame count a bone file is written with, or a reason it cannot be.
bool boneFrameCount(const ExportOptions& options, std::int32_t* frames, std::string* reason) {
  const std::int64_t count = std::int64_t{options.boneAnimEnd} - options.boneAnimStart + 1;
  if (count < 0) {
    *reason = "the bone range ends at frame " + std::to_string(options.boneAnimEnd) +
              " before it starts at " + std::to_string(options.boneAnimStart);
    return false;
  }
  if (count > INT32_MAX) {
    *reason = "the bone range has more frames than the file can count";
    return false;
  }
  *frames = static_cast<std::int32_t>(count);
  return true;
}

// Every bone must carry one matrix a frame of the range; a set captured for another range would
// give records of the wrong size.
const BoneRecord* firstWithOtherFrameCount(const std::vector<BoneRecord>& bones, std::int32_t frames) {
  for (const BoneRecord& bone : bones) {
    if (static_cast<std::int64_t>(bone.frames.size()) != frames) return &bone;
    if (const BoneRecord* found = firstWithOtherFrameCount(bone.children, frames)) return found;
  }
  return nullptr;
}

}  // namespace

void KvdExp::WriteBoneFile(const char* path, BoneSetObject* bones) {
  if (!path || !bones) return;
  Kvd2BoneFile file;
  std::string reason;
  if (!boneFrameCount(options, &file.frameCount, &reason)) {
    ReportError("!!! Cannot write bone file %s: %s", path, reason.c_str());
    return;
  }
  if (const BoneRecord* odd = firstWithOtherFrameCount(bones->rootBones, file.frameCount)) {
    ReportError("!!! Cannot write bone file %s: bone %s has %zu frames, the range %d", path,
                odd->name.c_str(), odd->frames.size(), file.frameCount);
    return;
  }

  const int sceneBones = CountBones(hostInterface ? hostInterface->GetRootNode() : nullptr);
  file.bones.resize(static_cast<std::size_t>(sceneBones));
  int position = 0;
  for (const BoneRecord& root : bones->rootBones) AddBoneRecord(&file, root, position, -1);
  // The count in the file is the count of records written, so the two can never disagree; for a
  // set captured from this scene both are the scene's bone count.
  file.bones.resize(static_cast<std::size_t>(position));
  file.boneCount = position;

  if (!WriteKvd2BoneFile(file, path, &reason, fileBatch)) {
    ReportError("!!! Cannot write bone file %s: %s", path, WriterReason(reason, path).c_str());
  }
  FreeKvd2BoneFile(&file);
}

void KvdExp::AddBoneRecord(Kvd2BoneFile* file, const BoneRecord& bone, int& position, int parent) {
  if (static_cast<std::size_t>(position) >= file->bones.size()) file->bones.resize(position + 1);
  Kvd2BoneRecord& record = file->bones[static_cast<std::size_t>(position)];
  record.index = bone.index;
  record.parentIndex = parent;
  CopyFixedName(record.name, bone.name);
  record.matrices.assign(static_cast<std::size_t>(file->frameCount), Kvd2Matrix{});
  for (std::int32_t f = 0; f < file->frameCount; ++f)
    MakeKvd2Matrix(record.matrices[f], bone.frames[f].matrix);
  ++position;
  for (const BoneRecord& child : bone.children) AddBoneRecord(file, child, position, bone.index);
}
