// The byte layout of the model file ("KV2") and the bone file ("KB2"): the size of every fixed
// section and the offset of every field inside it, the one place the writers, the reader and
// `info` take their numbers from. Both files are little-endian, with no padding between
// sections and no trailer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvd2 {

// Both files begin with three letters and a NUL.
inline constexpr std::size_t kMagicSize = 4;
inline constexpr char kModelMagic[kMagicSize] = {'K', 'V', '2', 0};
inline constexpr char kBoneMagic[kMagicSize] = {'K', 'B', '2', 0};

// Fixed text fields: at most 63 characters, then NULs.
inline constexpr std::size_t kNameSize = 64;
// A variable text (the properties of a tag or a mesh): its length L, NUL included, as uint32,
// then L bytes.
inline constexpr std::size_t kTextLengthSize = 4;
inline constexpr std::size_t kShortestText = kTextLengthSize + 1;
// 16 float32, row by row; the same record in both files.
inline constexpr std::size_t kMatrixSize = 64;

// Model file header, behind the magic.
inline constexpr std::size_t kHeaderName = 0;
inline constexpr std::size_t kHeaderFrameCount = 64;     // uint16
inline constexpr std::size_t kHeaderMeshCount = 66;      // uint16
inline constexpr std::size_t kHeaderMaterialCount = 68;  // uint16
inline constexpr std::size_t kHeaderTagCount = 70;       // uint16
inline constexpr std::size_t kHeaderReservedCount = 72;  // uint16, always 0
inline constexpr std::size_t kHeaderAnySkin = 74;        // uint8
inline constexpr std::size_t kHeaderSampleMatrix = 75;   // uint8
inline constexpr std::size_t kHeaderBoneCount = 76;      // int32
inline constexpr std::size_t kHeaderSize = 80;

// Material record.
inline constexpr std::size_t kMaterialTextureFile = 0;
inline constexpr std::size_t kMaterialReserved = 64;  // 4 zero bytes
inline constexpr std::size_t kMaterialKey = 68;       // uint32
inline constexpr std::size_t kMaterialSize = 72;

// Tag section: name, properties text, then one position (three float32) a frame.
inline constexpr std::size_t kTagName = 0;
inline constexpr std::size_t kTagProperties = 64;
inline constexpr std::size_t kPositionSize = 12;
inline constexpr std::size_t kShortestTag = kNameSize + kShortestText;

// Reserved records: counted in the header, never written by this system, stepped over by the
// reader.
inline constexpr std::size_t kReservedRecordSize = 48;

// Mesh section: the fixed part, the properties text, the vertex data, the strips, and with skin
// the weights.
inline constexpr std::size_t kMeshName = 0;
inline constexpr std::size_t kMeshVertexCount = 64;  // int16, then 2 zero bytes
inline constexpr std::size_t kMeshMaterialKey = 68;  // uint32
inline constexpr std::size_t kMeshHasSkin = 72;      // uint8, then 3 zero bytes
inline constexpr std::size_t kMeshWeightCount = 76;  // uint32
inline constexpr std::size_t kMeshFixedSize = 80;
// Position, texture coordinate, normal (float32 each) and a colour 0x00RRGGBB.
inline constexpr std::size_t kVertexSize = 36;
// The strip count, each strip's index count and each index are uint16.
inline constexpr std::size_t kStripCountSize = 2;
inline constexpr std::size_t kIndexCountSize = 2;
inline constexpr std::size_t kIndexSize = 2;
// Per vertex its influence count (uint32), then its weights: float32 weight, int32 bone number.
inline constexpr std::size_t kInfluenceCountSize = 4;
inline constexpr std::size_t kWeightSize = 8;
inline constexpr std::size_t kShortestMesh = kMeshFixedSize + kShortestText + kStripCountSize;

// Bone file header behind the magic, then one bone section a bone: its fixed part and one
// matrix a frame.
inline constexpr std::size_t kBoneHeaderBoneCount = 0;   // int32
inline constexpr std::size_t kBoneHeaderFrameCount = 4;  // int32
inline constexpr std::size_t kBoneHeaderSize = 8;
inline constexpr std::size_t kBoneName = 0;
inline constexpr std::size_t kBoneIndex = 64;        // int32
inline constexpr std::size_t kBoneParentIndex = 68;  // int32, -1 for a root
inline constexpr std::size_t kBoneFixedSize = 72;

// Each field ends where the next begins.
static_assert(kHeaderName + kNameSize == kHeaderFrameCount && kHeaderBoneCount + 4 == kHeaderSize);
static_assert(kMaterialTextureFile + kNameSize == kMaterialReserved && kMaterialKey + 4 == kMaterialSize);
static_assert(kTagName + kNameSize == kTagProperties);
static_assert(kMeshName + kNameSize == kMeshVertexCount && kMeshWeightCount + 4 == kMeshFixedSize);
static_assert(kBoneName + kNameSize == kBoneIndex && kBoneParentIndex + 4 == kBoneFixedSize);
static_assert(kBoneHeaderFrameCount + 4 == kBoneHeaderSize);

}  // namespace kvd2
