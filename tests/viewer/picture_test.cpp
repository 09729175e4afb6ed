// Pictures rendered offscreen through EGL on the software renderer, checked pixel by pixel at
// the places that matter: textures the right way round, motion over frames, skinning by the
// bone file, the strips and wireframe views, and the checker for a missing image.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/export_harness.h"
#include "tests/viewer/viewer_fixtures.h"

namespace {

using namespace viewertest;

void ExpectColour(const Rgb& c, const Rgb& wanted, const char* where) {
  EXPECT_NEAR(c.r, wanted.r, 40) << where;
  EXPECT_NEAR(c.g, wanted.g, 40) << where;
  EXPECT_NEAR(c.b, wanted.b, 40) << where;
}

TEST(ViewerPicture, TextureShowsTheRightWayRound) {
  kvdtest::TempDir dir;
  std::string error;
  ASSERT_TRUE(viewer::WritePngFile(dir.file("quarters.png"), QuarterImage(), &error)) << error;
  WriteModel(dir.file("square.kvd"), SquareModel("quarters.png"));
  const viewer::ViewImage picture = FrontPicture(dir.file("square.kvd"));
  // The image's top left quarter is drawn top left: u runs to the right, the file's v down.
  ExpectColour(PixelAt(picture, 0.38f, 0.38f), {255, 0, 0}, "top left");
  ExpectColour(PixelAt(picture, 0.62f, 0.38f), {0, 255, 0}, "top right");
  ExpectColour(PixelAt(picture, 0.38f, 0.62f), {0, 0, 255}, "bottom left");
  ExpectColour(PixelAt(picture, 0.62f, 0.62f), {255, 255, 0}, "bottom right");
  EXPECT_TRUE(IsBackground(PixelAt(picture, 0.02f, 0.5f)));
}

TEST(ViewerPicture, MissingImageShowsTheChecker) {
  kvdtest::TempDir dir;
  WriteModel(dir.file("square.kvd"), SquareModel("gone.png"));
  viewer::ViewScene scene;
  const viewer::ViewImage picture =
      FrontPicture(dir.file("square.kvd"), {0}, viewer::DrawMode::kShaded, &scene);
  ASSERT_EQ(scene.warnings.size(), 1u);
  EXPECT_NE(scene.warnings[0].find("gone.png"), std::string::npos) << scene.warnings[0];
  // Along a row through the square both checker colours turn up, and nothing else.
  int magenta = 0, dark = 0;
  for (float fx = 0.3f; fx < 0.7f; fx += 0.01f) {
    const Rgb c = PixelAt(picture, fx, 0.45f);
    magenta += c.r > 200 && c.g < 40 && c.b > 200;
    dark += c.r < 70 && c.g < 70 && c.b < 70 && !IsBackground(c);
  }
  EXPECT_GT(magenta, 5);
  EXPECT_GT(dark, 5);
}

// The checker is for an image a material names and the files lack; a mesh whose material names
// none is drawn in a plain colour, or in its vertex colours where it has them.
TEST(ViewerPicture, UntexturedMeshIsDrawnPlainNotAsTheChecker) {
  struct PlainCase {
    const char* what;
    std::uint32_t color;  // every vertex's, 0xRRGGBB
    std::uint32_t materialKey;
    bool red;
  };
  const PlainCase cases[] = {
      {"a material without an image", 0xFFFFFF, 7, false},
      {"no material", 0xFFFFFF, 0, false},
      {"vertex colours", 0xFF0000, 7, true},
  };
  for (const PlainCase& c : cases) {
    kvdtest::TempDir dir;
    Kvd2Model model = SquareModel("");
    model.meshes[0].materialKey = c.materialKey;
    for (Kvd2Vertex& v : model.meshes[0].vertices) v.color = c.color;
    WriteModel(dir.file("plain.kvd"), model);
    viewer::ViewScene scene;
    const viewer::ViewImage picture = FrontPicture(dir.file("plain.kvd"), {0}, viewer::DrawMode::kShaded, &scene);
    EXPECT_TRUE(scene.warnings.empty()) << c.what << ": " << scene.warnings.front();
    // Along a row through the square: one colour, no magenta, no dark cells.
    const Rgb first = PixelAt(picture, 0.3f, 0.45f);
    for (float fx = 0.3f; fx < 0.7f; fx += 0.02f) {
      const Rgb p = PixelAt(picture, fx, 0.45f);
      EXPECT_FALSE(IsBackground(p)) << c.what << " at " << fx;
      EXPECT_FALSE(p.r > 200 && p.g < 40 && p.b > 200) << c.what << ": magenta at " << fx;
      EXPECT_NEAR(p.r, first.r, 3) << c.what << " at " << fx;
      EXPECT_NEAR(p.g, first.g, 3) << c.what << " at " << fx;
    }
    if (c.red) {
      EXPECT_GT(first.r, 150) << c.what;
      EXPECT_LT(first.g, 30) << c.what;
    } else {
      EXPECT_GT(first.r, 100) << c.what;
      EXPECT_NEAR(first.r, first.g, 10) << c.what;  // a grey
    }
  }
}

TEST(ViewerPicture, StripsAndWireframeDifferFromShaded) {
  kvdtest::TempDir dir;
  std::string error;
  ASSERT_TRUE(viewer::WritePngFile(dir.file("quarters.png"), QuarterImage(), &error)) << error;
  WriteModel(dir.file("square.kvd"), SquareModel("quarters.png"));
  const std::string path = dir.file("square.kvd");
  const viewer::ViewImage shaded = FrontPicture(path);
  const viewer::ViewImage strips = FrontPicture(path, {0}, viewer::DrawMode::kStrips);
  const viewer::ViewImage wireframe = FrontPicture(path, {0}, viewer::DrawMode::kWireframe);

  // Strips: each half in one colour of its own, neither the texture's.
  const Rgb left = PixelAt(strips, 0.4f, 0.4f), right = PixelAt(strips, 0.6f, 0.4f);
  EXPECT_EQ(PixelAt(strips, 0.4f, 0.6f).r, left.r);
  EXPECT_EQ(PixelAt(strips, 0.6f, 0.6f).g, right.g);
  EXPECT_GT(std::abs(left.r - right.r) + std::abs(left.g - right.g) + std::abs(left.b - right.b), 60);
  EXPECT_GT(std::abs(left.r - PixelAt(shaded, 0.4f, 0.4f).r) +
                std::abs(left.g - PixelAt(shaded, 0.4f, 0.4f).g) +
                std::abs(left.b - PixelAt(shaded, 0.4f, 0.4f).b),
            60);

  // Wireframe: the edges only, so the square's inside shows the background.
  EXPECT_GT(Coverage(shaded, 0.3f, 0.3f, 0.7f, 0.7f), 0.95f);
  const float inside = Coverage(wireframe, 0.3f, 0.3f, 0.7f, 0.7f);
  EXPECT_GT(inside, 0.02f);
  EXPECT_LT(inside, 0.5f);
}

struct MotionCase {
  const char* name;
  bool sampleMatrix;
};
const MotionCase kMotionCases[] = {{"matrix sampling", true}, {"vertex sampling", false}};

// Frame 1 moves the square 3 units to the right: by its matrix, or by its stored vertices.
TEST(ViewerPicture, MeshMovedBetweenFramesMovesOnThePicture) {
  for (const MotionCase& c : kMotionCases) {
    kvdtest::TempDir dir;
    Kvd2Model model = SquareModel("gone.png");
    model.frameCount = 2;
    model.sampleMatrix = c.sampleMatrix;
    Kvd2Mesh& mesh = model.meshes[0];
    if (c.sampleMatrix) {
      mesh.matrices.resize(2);
      mesh.matrices[1].m[3][0] = 3;
    } else {
      mesh.matrices.clear();
      for (Kvd2Vertex v : SquareVertices(3, 0)) mesh.vertices.push_back(v);
    }
    WriteModel(dir.file("moving.kvd"), model);
    const viewer::ViewImage first = FrontPicture(dir.file("moving.kvd"), {0});
    const viewer::ViewImage second = FrontPicture(dir.file("moving.kvd"), {1});
    // Both frames are framed alike: the square goes from the left part of the view to the right.
    EXPECT_LT(CentreX(first), 0.4f) << c.name;
    EXPECT_GT(CentreX(second), 0.6f) << c.name;
  }
}

// A bar of two segments standing on the origin: bone 0 moves its lower half, bone 1 its upper
// half. In frame 1 the bone file turns bone 1 by 90 degrees about its joint at y = 2, so the
// upper half lies to the side.
Kvd2Model BarModel() {
  Kvd2Model model;
  CopyFixedName(model.name, "bar");
  model.frameCount = 2;
  model.sampleMatrix = 1;
  model.anySkin = 1;
  model.boneCount = 2;
  Kvd2Mesh mesh;
  CopyFixedName(mesh.name, "bar");
  for (float y : {0.0f, 2.0f, 4.0f})
    for (float x : {-0.4f, 0.4f}) mesh.vertices.push_back(FrontVertex(x, y, 0, 0));
  mesh.vertexCount = 6;
  mesh.matrices.resize(2);
  mesh.strips = {{0, 1, 2, 3, 4, 5}};
  mesh.hasSkin = 1;
  mesh.weights.resize(6);
  for (int v = 0; v < 6; ++v) mesh.weights[v].items = {Kvd2Weight{1.0f, v < 4 ? 0 : 1}};
  mesh.weights[2].items = {Kvd2Weight{0.5f, 0}, Kvd2Weight{0.5f, 1}};
  mesh.weights[3].items = mesh.weights[2].items;
  mesh.weightCount = 8;
  model.meshes.push_back(mesh);
  model.meshCount = 1;
  return model;
}

Kvd2BoneFile BarBones(int boneCount) {
  Kvd2BoneFile bones;
  bones.boneCount = boneCount;
  bones.frameCount = 2;
  for (int k = 0; k < boneCount; ++k) {
    Kvd2BoneRecord bone;
    CopyFixedName(bone.name, "Bone0" + std::to_string(k + 1));
    bone.index = k;
    bone.parentIndex = k - 1;
    bone.matrices.resize(2);
    bones.bones.push_back(bone);
  }
  if (boneCount > 1) {
    // A quarter turn about Z through (0, 2, 0), row vectors: x' = -(y - 2), y' = x + 2.
    Kvd2Matrix& m = bones.bones[1].matrices[1];
    m.m[0][0] = 0;
    m.m[0][1] = 1;
    m.m[1][0] = -1;
    m.m[1][1] = 0;
    m.m[3][0] = 2;
    m.m[3][1] = 2;
  }
  return bones;
}

TEST(ViewerPicture, SkinnedMeshBendsWithItsBones) {
  kvdtest::TempDir dir;
  WriteModel(dir.file("bar.kvd"), BarModel());
  WriteBones(dir.file("bar.kvdbone"), BarBones(2));
  viewer::ViewScene scene;
  const viewer::ViewImage straight =
      FrontPicture(dir.file("bar.kvd"), {0}, viewer::DrawMode::kShaded, &scene);
  EXPECT_TRUE(scene.warnings.empty()) << scene.warnings.front();
  const viewer::ViewImage bent = FrontPicture(dir.file("bar.kvd"), {1});
  // Framed on both frames: the bar stands in the right part of the view, its top half reaching up,
  // and bends to the left at mid height.
  const float upper[4] = {0.55f, 0.1f, 0.75f, 0.3f}, side[4] = {0.28f, 0.46f, 0.5f, 0.54f};
  EXPECT_GT(Coverage(straight, upper[0], upper[1], upper[2], upper[3]), 0.5f);
  EXPECT_LT(Coverage(straight, side[0], side[1], side[2], side[3]), 0.05f);
  EXPECT_LT(Coverage(bent, upper[0], upper[1], upper[2], upper[3]), 0.05f);
  EXPECT_GT(Coverage(bent, side[0], side[1], side[2], side[3]), 0.5f);
}

TEST(ViewerPicture, BoneFileThatDoesNotFitIsShownWithoutSkinning) {
  kvdtest::TempDir dir;
  WriteModel(dir.file("bar.kvd"), BarModel());
  WriteBones(dir.file("bar.kvdbone"), BarBones(1));
  viewer::ViewScene scene;
  const viewer::ViewImage frame0 = FrontPicture(dir.file("bar.kvd"), {0}, viewer::DrawMode::kShaded, &scene);
  const viewer::ViewImage frame1 = FrontPicture(dir.file("bar.kvd"), {1});
  ASSERT_FALSE(scene.warnings.empty());
  EXPECT_NE(scene.warnings.back().find("without skinning"), std::string::npos) << scene.warnings.back();
  EXPECT_NE(scene.warnings.back().find("bar.kvdbone"), std::string::npos) << scene.warnings.back();
  EXPECT_EQ(frame0.rgba, frame1.rgba);
}

TEST(ViewerPicture, ContactSheetHoldsAViewAFrame) {
  kvdtest::TempDir dir;
  Kvd2Model model = SquareModel("gone.png");
  model.frameCount = 4;
  model.meshes[0].matrices.resize(4);
  for (int f = 0; f < 4; ++f) model.meshes[0].matrices[f].m[3][1] = static_cast<float>(f);
  WriteModel(dir.file("rising.kvd"), model);
  const viewer::ViewImage sheet = FrontPicture(dir.file("rising.kvd"), {0, 1, 2, 3});
  // Two by two views of 64 pixels with a gap between them.
  ASSERT_EQ(sheet.width, 2 * 64 + viewer::kSheetGap);
  ASSERT_EQ(sheet.height, 2 * 64 + viewer::kSheetGap);
  // The square rises from frame to frame: the top of the first view (top left) is empty, that of
  // the last (bottom right) filled.
  const auto topOfView = [&sheet](int column, int row) {
    const float cell = 64.0f / static_cast<float>(sheet.width),
                step = (64.0f + viewer::kSheetGap) / sheet.width;
    return Coverage(sheet, column * step + 0.35f * cell, row * step + 0.08f * cell,
                    column * step + 0.65f * cell, row * step + 0.3f * cell);
  };
  EXPECT_LT(topOfView(0, 0), 0.05f);
  EXPECT_GT(topOfView(1, 1), 0.9f);

  // Each view carries its label at its bottom left, in white, which neither the checker nor the
  // background holds; one view alone has none.
  const auto labelPixels = [](const viewer::ViewImage& picture, int column, int row) {
    int white = 0;
    for (int y = 50; y < 62; ++y)
      for (int x = 1; x < 40; ++x) {
        const std::uint8_t* p =
            &picture.rgba[(static_cast<std::size_t>(row * (64 + viewer::kSheetGap) + y) * picture.width +
                           column * (64 + viewer::kSheetGap) + x) *
                          4];
        white += p[0] > 230 && p[1] > 230 && p[2] > 230;
      }
    return white;
  };
  for (int view = 0; view < 4; ++view) EXPECT_GT(labelPixels(sheet, view % 2, view / 2), 5) << "view " << view;
  EXPECT_EQ(labelPixels(FrontPicture(dir.file("rising.kvd"), {0}), 0, 0), 0);
}

// The leaf of a chain, which has no child in the bone file to point at, points at the centre of
// the vertices it moves, and turns with its bone.
TEST(ViewerPicture, LeafBonePointsAtTheVerticesItMoves) {
  kvdtest::TempDir dir;
  WriteModel(dir.file("bar.kvd"), BarModel());
  WriteBones(dir.file("bar.kvdbone"), BarBones(2));
  viewer::ViewScene scene;
  std::string error;
  ASSERT_TRUE(viewer::LoadViewScene(dir.file("bar.kvd"), "", &scene, &error)) << error;
  ASSERT_EQ(scene.bones.size(), 2u);
  EXPECT_FALSE(scene.bones[0].hasTip);
  ASSERT_TRUE(scene.bones[1].hasTip);
  // Vertices at y = 2 (half weight) and y = 4 (whole weight): their centre is at y = 10 / 3.
  const viewer::Vec3 rest = viewer::TipAt(scene, scene.bones[1], 0), turned = viewer::TipAt(scene, scene.bones[1], 1);
  EXPECT_NEAR(rest.x, 0, 1e-3);
  EXPECT_NEAR(rest.y, 10.0f / 3, 1e-3);
  EXPECT_NEAR(turned.x, -4.0f / 3, 1e-3);
  EXPECT_NEAR(turned.y, 2, 1e-3);
}

}  // namespace

namespace {

// Files the reader accepts although no export writes them: each renders, without a fault.
TEST(ViewerPicture, OddButReadableFilesRender) {
  struct OddCase {
    const char* name;
    void (*change)(Kvd2Model&);
  };
  const OddCase cases[] = {
      {"no frame, matrices", [](Kvd2Model& m) { m.frameCount = 0, m.meshes[0].matrices.clear(); }},
      {"no frame, vertices",
       [](Kvd2Model& m) {
         m.frameCount = 0, m.sampleMatrix = 0, m.meshes[0].matrices.clear(), m.meshes[0].vertices.clear();
       }},
      {"no strips", [](Kvd2Model& m) { m.meshes[0].strips.clear(); }},
      {"strips too short for a triangle",
       [](Kvd2Model& m) {
         m.meshes[0].strips = {{0}, {1, 2}, {}};
       }},
      {"no vertices",
       [](Kvd2Model& m) {
         m.meshes[0].vertices.clear(), m.meshes[0].vertexCount = 0, m.meshes[0].strips.clear();
       }},
      {"not-a-number position", [](Kvd2Model& m) { m.meshes[0].vertices[0].position[0] = std::nanf(""); }},
      {"weights to bones no file has",
       [](Kvd2Model& m) {
         Kvd2Mesh& mesh = m.meshes[0];
         m.anySkin = mesh.hasSkin = 1;
         mesh.weights.resize(mesh.vertices.size());
         for (Kvd2VertexWeights& w : mesh.weights) w.items = {{1.0f, 1 << 30}, {-2.0f, -1}};
         mesh.weightCount = static_cast<std::uint32_t>(2 * mesh.weights.size());
       }},
  };
  for (const OddCase& c : cases) {
    kvdtest::TempDir dir;
    Kvd2Model model = SquareModel("gone.png");
    c.change(model);
    WriteModel(dir.file("odd.kvd"), model);
    const viewer::ViewImage picture = FrontPicture(dir.file("odd.kvd"));
    EXPECT_EQ(picture.width, 64) << c.name;
  }
}

}  // namespace
