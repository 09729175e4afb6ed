// The shared layout of both files against what the writers put out: a file's size is the sum of
// the layout's section sizes, and each field the layout places is found at its offset.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "format/byte_reader.h"
#include "format/kvd2_layout.h"
#include "tests/format/sample_models.h"

namespace {

using namespace kvd2;

// Adds up the size a model should have from the layout constants alone, without asking the writer,
// so that the two can be compared.
std::size_t LayoutModelSize(const Kvd2Model& model) {
  const std::size_t frames = model.frameCount;
  std::size_t size = kMagicSize + kHeaderSize + kMaterialSize * model.materials.size() +
                     kReservedRecordSize * model.reservedCount;
  // The extra 1 is the byte that follows the properties text even when it is empty. Positions are
  // stored once per frame.
  for (const Kvd2Tag& tag : model.tags)
    size += kNameSize + kTextLengthSize + tag.properties.size() + 1 + kPositionSize * frames;
  for (const Kvd2Mesh& mesh : model.meshes) {
    const std::size_t v = static_cast<std::size_t>(mesh.vertexCount);
    size += kMeshFixedSize + kTextLengthSize + mesh.properties.size() + 1;
    // With sampled matrices the vertices are stored once, plus a matrix per frame; otherwise they
    // are repeated for every frame. For 4 vertices and 3 frames that is 4 vertices and 3 matrices
    // against 12 vertices.
    size += model.sampleMatrix ? kVertexSize * v + kMatrixSize * frames : kVertexSize * v * frames;
    // The strip count is there even for a mesh without strips.
    size += kStripCountSize;
    for (const Kvd2Strip& strip : mesh.strips) size += kIndexCountSize + kIndexSize * strip.indices.size();
    // A skinned mesh stores an influence count for each entry of weights, also where it is zero; a
    // mesh without skin stores none of these counts.
    if (mesh.hasSkin)
      for (const Kvd2VertexWeights& w : mesh.weights)
        size += kInfluenceCountSize + kWeightSize * w.items.size();
  }
  return size;
}

TEST(FileLayout, SampleModelSizeIsTheSumOfItsSections) {
  // Both forms are needed, since the flag changes how the vertex section of each mesh is built.
  for (bool sampleMatrix : {false, true}) {
    const Kvd2Model model = formattest::SampleModel(sampleMatrix);
    const std::size_t written = EncodeKvd2Model(model).size();
    EXPECT_EQ(written, LayoutModelSize(model)) << "sampleMatrix " << sampleMatrix;
    // The layout's numbers are the format's, not only the writer's.
    EXPECT_EQ(written, formattest::ExpectedModelSize(model)) << "sampleMatrix " << sampleMatrix;
  }
  // An empty model is the 4 bytes of magic and the 80 of the header.
  EXPECT_EQ(LayoutModelSize(Kvd2Model{}), 84u);
  // The shortest sections the reader counts on: a tag or a mesh with empty properties and
  // nothing else.
  EXPECT_EQ(kShortestTag, 69u);
  EXPECT_EQ(kShortestMesh, 87u);
}

TEST(FileLayout, BoneFileSizeIsTheSumOfItsSections) {
  const Kvd2BoneFile file = formattest::SampleBoneFile(3, 10);
  const std::size_t sum = kMagicSize + kBoneHeaderSize + 3 * (kBoneFixedSize + 10 * kMatrixSize);
  EXPECT_EQ(EncodeKvd2BoneFile(file).size(), sum);
  // 12 + 3 * (72 + 640) = 2148. The literal catches a layout constant that changes along with the
  // writer, which the sum above would not notice.
  EXPECT_EQ(sum, 2148u);
}

// Reads one value at an absolute offset with a fresh reader. If the offset lies past the end, the
// read is not tried, the check fails and 0 comes back, so the test goes on to the other fields.
std::uint32_t U32At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  ByteReader in(bytes.data(), bytes.size());
  std::uint32_t v = 0;
  EXPECT_TRUE(in.Skip(offset) && in.U32(&v)) << offset;
  return v;
}

// For the two-byte fields; reading those with U32At would mix in the bytes of the field behind
// them.
std::uint16_t U16At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  ByteReader in(bytes.data(), bytes.size());
  std::uint16_t v = 0;
  EXPECT_TRUE(in.Skip(offset) && in.U16(&v)) << offset;
  return v;
}

TEST(FileLayout, FieldsSitWhereTheLayoutPutsThem) {
  const Kvd2Model model = formattest::SampleModel(true);
  const std::vector<std::uint8_t> bytes = EncodeKvd2Model(model);
  EXPECT_EQ(std::memcmp(bytes.data(), kModelMagic, kMagicSize), 0);
  // The header offsets count from the end of the magic, not from the start of the file.
  const std::size_t header = kMagicSize;
  EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[header + kHeaderName]), "ship.low");
  EXPECT_EQ(U16At(bytes, header + kHeaderFrameCount), model.frameCount);
  EXPECT_EQ(U16At(bytes, header + kHeaderMeshCount), model.meshCount);
  EXPECT_EQ(U16At(bytes, header + kHeaderMaterialCount), model.materialCount);
  EXPECT_EQ(U16At(bytes, header + kHeaderTagCount), model.tagCount);
  EXPECT_EQ(U16At(bytes, header + kHeaderReservedCount), 0);
  EXPECT_EQ(bytes[header + kHeaderAnySkin], model.anySkin);
  EXPECT_EQ(bytes[header + kHeaderSampleMatrix], model.sampleMatrix);
  EXPECT_EQ(U32At(bytes, header + kHeaderBoneCount), static_cast<std::uint32_t>(model.boneCount));

  // The second material is checked because its place also depends on kMaterialSize; a wrong record
  // size would not show in the first.
  const std::size_t second = header + kHeaderSize + kMaterialSize;
  EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[second + kMaterialTextureFile]),
               model.materials[1].textureFile);
  EXPECT_EQ(U32At(bytes, second + kMaterialReserved), 0u);
  EXPECT_EQ(U32At(bytes, second + kMaterialKey), model.materials[1].materialKey);

  // The tags follow directly after the sample's two materials.
  const std::size_t tag = header + kHeaderSize + 2 * kMaterialSize;
  EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[tag + kTagName]), "tag_muzzle");
  EXPECT_EQ(U32At(bytes, tag + kTagProperties), 1u);

  // Tags differ in length with their properties, so the first mesh is found only by adding up
  // every tag before it.
  std::size_t mesh = tag;
  for (const Kvd2Tag& t : model.tags)
    mesh += kNameSize + kTextLengthSize + t.properties.size() + 1 + kPositionSize * model.frameCount;
  const Kvd2Mesh& hull = model.meshes[0];
  EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[mesh + kMeshName]), "hull");
  EXPECT_EQ(U16At(bytes, mesh + kMeshVertexCount), hull.vertexCount);
  EXPECT_EQ(U32At(bytes, mesh + kMeshMaterialKey), hull.materialKey);
  EXPECT_EQ(bytes[mesh + kMeshHasSkin], hull.hasSkin);
  EXPECT_EQ(U32At(bytes, mesh + kMeshWeightCount), hull.weightCount);

  const Kvd2BoneFile file = formattest::SampleBoneFile(3, 2);
  const std::vector<std::uint8_t> boneBytes = EncodeKvd2BoneFile(file);
  EXPECT_EQ(std::memcmp(boneBytes.data(), kBoneMagic, kMagicSize), 0);
  EXPECT_EQ(U32At(boneBytes, kMagicSize + kBoneHeaderBoneCount), 3u);
  EXPECT_EQ(U32At(boneBytes, kMagicSize + kBoneHeaderFrameCount), 2u);
  // Skips two whole bones of 72 + 2 * 64 = 200 bytes each, which puts the third at 4 + 8 + 400 =
  // 412.
  const std::size_t third = kMagicSize + kBoneHeaderSize + 2 * (kBoneFixedSize + 2 * kMatrixSize);
  EXPECT_STREQ(reinterpret_cast<const char*>(&boneBytes[third + kBoneName]), file.bones[2].name);
  EXPECT_EQ(U32At(boneBytes, third + kBoneIndex), 2u);
  // The parent is signed but read back as unsigned, so the expected value is cast the same way; a
  // root's -1 would read as 0xFFFFFFFF.
  EXPECT_EQ(U32At(boneBytes, third + kBoneParentIndex),
            static_cast<std::uint32_t>(file.bones[2].parentIndex));
}

}  // namespace
