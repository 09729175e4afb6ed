// Small hand-built file models for the format tests, and the checks that compare them field by
// field and that compute a file's size from its counts alone.
#pragma once

#include <algorithm>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "format/kvd2_bone_file.h"
#include "format/kvd2_model.h"

namespace formattest {

// Builds small, repeatable models and bone files in memory and compares two such values field by
// field. The geometry is computed from seeds, so a value that ends up in the wrong place usually
// shows as a difference. The comparisons go from the outer structure inward: container sizes are
// asserted before elements are indexed, while plain fields use expectations, so one run can report
// several differences. Floats are compared by bit pattern and names over their full 64 bytes. The
// size calculation uses only the model's counts and container sizes, so it needs no written file.
inline Kvd2Vertex Vertex(float seed, std::uint32_t color) {
  Kvd2Vertex v;
  for (int i = 0; i < 3; ++i) v.position[i] = seed + 0.1f * static_cast<float>(i);
  v.uv[0] = seed / 7.0f;
  v.uv[1] = 1.0f - seed / 9.0f;
  v.normal[0] = 0.0f;
  // Negative zero equals 0.0f under ==, so only a bitwise comparison such as SameBits notices a
  // lost sign.
  v.normal[1] = -0.0f;
  // One third has no exact binary form, so a detour through rounded text or another precision is
  // likely to change its bits.
  v.normal[2] = 1.0f / 3.0f;
  v.color = color;
  return v;
}

inline Kvd2Matrix Matrix(float seed) {
  Kvd2Matrix m;
  // Only the first three columns are set, with factors 1 to 12 over 11: row 3, column 2 gets seed
  // * 12 / 11. The fourth column keeps what Kvd2Matrix starts with, and ExpectSameMatrices
  // compares it as well.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) m.m[r][c] = seed * static_cast<float>(r * 3 + c + 1) / 11.0f;
  return m;
}

// Two materials, a tag with empty and one with multi-line properties, a skinned mesh (one vertex
// without influences), an unskinned mesh and a mesh without vertices, over three frames.
inline Kvd2Model SampleModel(bool sampleMatrix) {
  Kvd2Model model;
  CopyFixedName(model.name, "ship.low");
  model.frameCount = 3;
  model.sampleMatrix = sampleMatrix ? 1 : 0;
  model.anySkin = 1;
  model.boneCount = 4;
  const std::size_t frames = model.frameCount;

  model.materials.resize(2);
  CopyFixedName(model.materials[0].textureFile, "wood.png");
  model.materials[0].materialKey = 1;
  // At 74 characters this name cannot fit the 64-byte field, so the sample also covers a name cut
  // by CopyFixedName.
  CopyFixedName(model.materials[1].textureFile, std::string(70, 'm') + ".png");
  // The top bit is set, so the key exceeds the range of a signed 32-bit integer. The skinned mesh
  // below refers to it.
  model.materials[1].materialKey = 0xA1B2C3D4u;

  model.tags.resize(2);
  CopyFixedName(model.tags[0].name, "tag_muzzle");
  // Three floats per frame give nine values here, running from -2 to 2 in steps of 0.5.
  for (std::size_t i = 0; i < frames * 3; ++i)
    model.tags[0].positions.push_back(0.5f * static_cast<float>(i) - 2);
  CopyFixedName(model.tags[1].name, "tag_engine");
  model.tags[1].properties = "speed = 3\r\nlight=on\nend\t";
  for (std::size_t i = 0; i < frames * 3; ++i)
    model.tags[1].positions.push_back(1e-3f * static_cast<float>(i));

  // With sampleMatrix a mesh holds one set of vertices and one matrix per frame; without it, a
  // full set of vertices per frame and no matrices. Four vertices over three frames thus give 4
  // vertices and 3 matrices, or 12 vertices alone.
  const auto fill = [&](Kvd2Mesh& mesh, int vertices, float seed) {
    mesh.vertexCount = static_cast<std::int16_t>(vertices);
    const std::size_t count = sampleMatrix ? vertices : vertices * frames;
    // Seed and colour run on across the frames, so no two vertices of a mesh are alike.
    for (std::size_t i = 0; i < count; ++i)
      mesh.vertices.push_back(
          Vertex(seed + static_cast<float>(i), 0x00102030u + static_cast<std::uint32_t>(i)));
    if (sampleMatrix)
      for (std::size_t f = 0; f < frames; ++f) mesh.matrices.push_back(Matrix(seed + static_cast<float>(f)));
  };

  // All three meshes must exist before the references below are taken, because growing the vector
  // later could leave them dangling.
  model.meshes.resize(3);
  Kvd2Mesh& skinned = model.meshes[0];
  CopyFixedName(skinned.name, "hull");
  fill(skinned, 4, 1.0f);
  skinned.materialKey = 0xA1B2C3D4u;
  skinned.hasSkin = 1;
  skinned.strips = {{0, 1, 2, 3}, {3, 2, 1}};
  // Entry 2 stays empty as the vertex without influences. The others hold 1, 2 and 3 items, which
  // is the 6 set by hand in weightCount, and each of their weight sets adds up to one.
  skinned.weights.resize(4);
  skinned.weights[0].items = {{1.0f, 0}};
  skinned.weights[1].items = {{0.25f, 1}, {0.75f, 3}};
  skinned.weights[3].items = {{0.5f, 2}, {0.3f, 0}, {0.2f, 1}};
  skinned.weightCount = 6;
  skinned.properties = "line one\nline two";

  Kvd2Mesh& plain = model.meshes[1];
  CopyFixedName(plain.name, "turret");
  fill(plain, 3, 10.0f);
  plain.materialKey = 1;
  // The second strip has no indices, yet ExpectedModelSize still counts two bytes for it.
  plain.strips = {{0, 1, 2}, {}};

  Kvd2Mesh& empty = model.meshes[2];
  CopyFixedName(empty.name, "");
  fill(empty, 0, 0.0f);
  empty.hasSkin = 1;

  // These counts are stored apart from the vectors, so adding a mesh, material or tag above means
  // changing them too.
  model.meshCount = 3;
  model.materialCount = 2;
  model.tagCount = 2;
  return model;
}

// The size of a model file from its counts, section by section.
inline std::size_t ExpectedModelSize(const Kvd2Model& model) {
  const std::size_t frames = model.frameCount;
  std::size_t size = 4 + 80 + 72 * model.materials.size() + 48 * std::size_t{model.reservedCount};
  // Properties take one byte more than their length, even when empty: the first sample tag needs
  // 64 + 4 + 1 + 36 = 105 bytes over three frames.
  for (const Kvd2Tag& tag : model.tags) size += 64 + 4 + (tag.properties.size() + 1) + 12 * frames;
  for (const Kvd2Mesh& mesh : model.meshes) {
    const std::size_t v = static_cast<std::size_t>(mesh.vertexCount);
    size += 80 + 4 + (mesh.properties.size() + 1);
    // For the four-vertex mesh over three frames this adds 144 + 192 = 336 bytes with matrices, or
    // 432 without.
    size += model.sampleMatrix ? 36 * v + 64 * frames : 36 * v * frames;
    size += 2;
    for (const Kvd2Strip& strip : mesh.strips) size += 2 + 2 * strip.indices.size();
    // Weights count only when hasSkin is set. A vertex without influences still takes 4 bytes, so
    // the sample's four vertices and six items take 16 + 48 = 64.
    if (mesh.hasSkin)
      for (const Kvd2VertexWeights& w : mesh.weights) size += 4 + 8 * w.items.size();
  }
  return size;
}

inline Kvd2BoneFile SampleBoneFile(int bones, int frames) {
  Kvd2BoneFile file;
  file.boneCount = bones;
  file.frameCount = frames;
  for (int k = 0; k < bones; ++k) {
    Kvd2BoneRecord bone;
    CopyFixedName(bone.name, k == 1 ? std::string(70, 'b') : "Bip01 " + std::to_string(k));
    bone.index = k;
    // The bones form a binary tree in which a parent precedes its children: 1 and 2 hang from 0, 3
    // and 4 from 1. The root needs its own case, since (0 - 1) / 2 truncates to 0 and would make
    // it its own parent.
    bone.parentIndex = k == 0 ? -1 : (k - 1) / 2;
    for (int f = 0; f < frames; ++f) bone.matrices.push_back(Matrix(static_cast<float>(k * 100 + f)));
    file.bones.push_back(bone);
  }
  return file;
}

// Unlike ==, this tells 0.0f from -0.0f and accepts a NaN that matches itself bit for bit.
inline bool SameBits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// Bytes after the terminator count too, so two names can print alike in the message and still
// fail.
inline void ExpectSameName(const char (&a)[64], const char (&b)[64], const std::string& where) {
  EXPECT_EQ(std::memcmp(a, b, 64), 0) << where << ": " << a << " vs " << b;
}

inline void ExpectSameFloats(const float* a, const float* b, std::size_t n, const std::string& where) {
  for (std::size_t i = 0; i < n; ++i)
    EXPECT_TRUE(SameBits(a[i], b[i])) << where << "[" << i << "]: " << a[i] << " vs " << b[i];
}

inline void ExpectSameMatrices(const std::vector<Kvd2Matrix>& a, const std::vector<Kvd2Matrix>& b,
                               const std::string& where) {
  // A failed assertion returns from this helper only; the caller carries on with its next check.
  ASSERT_EQ(a.size(), b.size()) << where;
  for (std::size_t i = 0; i < a.size(); ++i)
    ExpectSameFloats(&a[i].m[0][0], &b[i].m[0][0], 16, where + " matrix " + std::to_string(i));
}

// The order of arguments matters: for a mesh without vertices, a may hold weights but b must have
// none.
inline void ExpectSameModel(const Kvd2Model& a, const Kvd2Model& b) {
  ExpectSameName(a.name, b.name, "name");
  EXPECT_EQ(a.frameCount, b.frameCount);
  EXPECT_EQ(a.meshCount, b.meshCount);
  EXPECT_EQ(a.materialCount, b.materialCount);
  EXPECT_EQ(a.tagCount, b.tagCount);
  EXPECT_EQ(a.reservedCount, b.reservedCount);
  EXPECT_EQ(a.anySkin, b.anySkin);
  EXPECT_EQ(a.sampleMatrix, b.sampleMatrix);
  EXPECT_EQ(a.boneCount, b.boneCount);
  ASSERT_EQ(a.materials.size(), b.materials.size());
  for (std::size_t k = 0; k < a.materials.size(); ++k) {
    ExpectSameName(a.materials[k].textureFile, b.materials[k].textureFile, "material " + std::to_string(k));
    EXPECT_EQ(a.materials[k].materialKey, b.materials[k].materialKey) << "material " << k;
  }
  ASSERT_EQ(a.tags.size(), b.tags.size());
  for (std::size_t k = 0; k < a.tags.size(); ++k) {
    const std::string where = "tag " + std::to_string(k);
    ExpectSameName(a.tags[k].name, b.tags[k].name, where);
    EXPECT_EQ(a.tags[k].properties, b.tags[k].properties) << where;
    ASSERT_EQ(a.tags[k].positions.size(), b.tags[k].positions.size()) << where;
    ExpectSameFloats(a.tags[k].positions.data(), b.tags[k].positions.data(), a.tags[k].positions.size(),
                     where);
  }
  ASSERT_EQ(a.meshes.size(), b.meshes.size());
  for (std::size_t k = 0; k < a.meshes.size(); ++k) {
    const Kvd2Mesh& x = a.meshes[k];
    const Kvd2Mesh& y = b.meshes[k];
    const std::string where = "mesh " + std::to_string(k);
    ExpectSameName(x.name, y.name, where);
    EXPECT_EQ(x.vertexCount, y.vertexCount) << where;
    EXPECT_EQ(x.materialKey, y.materialKey) << where;
    EXPECT_EQ(x.hasSkin, y.hasSkin) << where;
    EXPECT_EQ(x.weightCount, y.weightCount) << where;
    EXPECT_EQ(x.properties, y.properties) << where;
    ASSERT_EQ(x.vertices.size(), y.vertices.size()) << where;
    for (std::size_t i = 0; i < x.vertices.size(); ++i) {
      const std::string at = where + " vertex " + std::to_string(i);
      ExpectSameFloats(x.vertices[i].position, y.vertices[i].position, 3, at + " position");
      ExpectSameFloats(x.vertices[i].uv, y.vertices[i].uv, 2, at + " uv");
      ExpectSameFloats(x.vertices[i].normal, y.vertices[i].normal, 3, at + " normal");
      EXPECT_EQ(x.vertices[i].color, y.vertices[i].color) << at;
    }
    ExpectSameMatrices(x.matrices, y.matrices, where);
    ASSERT_EQ(x.strips.size(), y.strips.size()) << where;
    for (std::size_t s = 0; s < x.strips.size(); ++s)
      EXPECT_TRUE(std::ranges::equal(x.strips[s].indices, y.strips[s].indices)) << where << " strip " << s;
    // A mesh without vertices has nothing to weigh, so its weights section is empty either way.
    ASSERT_EQ(x.vertexCount > 0 ? x.weights.size() : 0, y.weights.size()) << where;
    // Bounded by y because x may hold entries for a mesh without vertices; in that case the loop
    // does not run.
    for (std::size_t v = 0; v < y.weights.size(); ++v) {
      ASSERT_EQ(x.weights[v].items.size(), y.weights[v].items.size()) << where << " vertex " << v;
      for (std::size_t i = 0; i < x.weights[v].items.size(); ++i) {
        EXPECT_TRUE(SameBits(x.weights[v].items[i].weight, y.weights[v].items[i].weight)) << where;
        EXPECT_EQ(x.weights[v].items[i].boneIndex, y.weights[v].items[i].boneIndex) << where;
      }
    }
  }
}

inline void ExpectSameBoneFile(const Kvd2BoneFile& a, const Kvd2BoneFile& b) {
  EXPECT_EQ(a.boneCount, b.boneCount);
  EXPECT_EQ(a.frameCount, b.frameCount);
  ASSERT_EQ(a.bones.size(), b.bones.size());
  for (std::size_t k = 0; k < a.bones.size(); ++k) {
    const std::string where = "bone " + std::to_string(k);
    ExpectSameName(a.bones[k].name, b.bones[k].name, where);
    EXPECT_EQ(a.bones[k].index, b.bones[k].index) << where;
    EXPECT_EQ(a.bones[k].parentIndex, b.bones[k].parentIndex) << where;
    ExpectSameMatrices(a.bones[k].matrices, b.bones[k].matrices, where);
  }
}

}  // namespace formattest
