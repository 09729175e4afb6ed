// The notes the writers leave with their files for the command's summary: what they say is what the
// records hold, names of any bytes included, and a note of another kind is not taken for one.
#include "format/file_notes.h"

#include <gtest/gtest.h>

#include "format/kvd2_bone_file.h"
#include "format/kvd2_model.h"

namespace {

TEST(FileNotes, AModelNoteSaysWhatItsRecordsHold) {
  Kvd2Model model;
  model.frameCount = 48;
  model.boneCount = 9;
  model.meshes.resize(3);
  model.meshes[0].vertexCount = 100;
  model.meshes[1].vertexCount = 20;
  model.meshes[1].hasSkin = 1;
  model.meshes[2].vertexCount = 7;
  CopyFixedName(model.meshes[0].name, "plain");
  CopyFixedName(model.meshes[2].name, "two words\nand a line");
  model.meshes[0].materialKey = 1;
  model.meshes[1].materialKey = 1;
  model.materials.resize(2);
  CopyFixedName(model.materials[0].textureFile, "wood 1.png");
  ModelNote note;
  ASSERT_TRUE(ReadModelNote(DescribeModel(model), &note));
  EXPECT_EQ(note.meshes, 3);
  EXPECT_EQ(note.vertices, 127);
  EXPECT_EQ(note.frames, 48);
  EXPECT_EQ(note.bones, 9);
  EXPECT_TRUE(note.skin);
  EXPECT_EQ(note.textures, (std::vector<std::string>{"wood 1.png", ""}));
  EXPECT_EQ(note.untextured, (std::vector<std::string>{"two words\nand a line"}));

  // Skin on a mesh without vertices draws nothing.
  model.meshes[1].vertexCount = 0;
  ASSERT_TRUE(ReadModelNote(DescribeModel(model), &note));
  EXPECT_FALSE(note.skin);
}

TEST(FileNotes, EachKindReadsOnlyItsOwnNotes) {
  Kvd2BoneFile bones;
  bones.boneCount = 4;
  bones.frameCount = 25;
  BoneNote boneNote;
  ASSERT_TRUE(ReadBoneNote(DescribeBones(bones), &boneNote));
  EXPECT_EQ(boneNote.bones, 4);
  EXPECT_EQ(boneNote.frames, 25);
  int side = 0;
  ASSERT_TRUE(ReadTextureNote(DescribeTexture(256), &side));
  EXPECT_EQ(side, 256);

  ModelNote modelNote;
  EXPECT_FALSE(ReadModelNote(DescribeBones(bones), &modelNote));
  EXPECT_FALSE(ReadBoneNote(DescribeTexture(8), &boneNote));
  EXPECT_FALSE(ReadTextureNote("", &side));
  EXPECT_FALSE(ReadModelNote("model\nmeshes x\n", &modelNote));
}

}  // namespace
