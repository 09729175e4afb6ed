// Interchange files exported like scenes of the host: skeletons and weights reach the bone and
// model files, skinned vertices follow the animation, textures reach PNG images, and models stand
// upright in the engine's axes.
#include <IL/il.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "scene/scene_loader.h"
#include "tests/support/export_harness.h"

namespace {

namespace fs = std::filesystem;

// Paths are relative to the model directory that the build passes in as ASSIMP_MODELS_DIR.
std::string Model(const std::string& relative) { return std::string(ASSIMP_MODELS_DIR) + "/" + relative; }

// A failed load is recorded with its reason but does not stop the test, because EXPECT only notes
// it. The result is then null, so callers must check it with ASSERT before use.
std::unique_ptr<scene::Scene> Load(const std::string& path, scene::LoadOptions options = {}) {
  std::string error;
  auto loaded = scene::LoadScene(path, options, &error);
  EXPECT_TRUE(loaded) << error;
  return loaded;
}

// Export options covering the scene's whole animation. The range is kept in ticks and the options
// take frames, so both ends are divided by the ticks in a frame: at 200 ticks a frame, an end of
// 4800 becomes frame 24. A part of a frame is dropped by the integer division.
ExportOptions AnimatedOptions(scene::Scene& s) {
  int tpf = s.TicksPerFrame();
  ExportOptions options =
      kvdtest::DefaultOptions(s.GetAnimRange().Start() / tpf, s.GetAnimRange().End() / tpf);
  options.exportBones = 1;
  options.exportSkin = 1;
  // Vertex sampling is on and matrix sampling off, so that the motion shows in the vertex
  // positions compared frame by frame below.
  options.sampleAnimation = 1;
  options.sampleMatrix = 0;
  return options;
}

// The bone count is a lower bound, so a file may yield more bones than stated.
struct SkinnedCase {
  const char* file;
  int minimumBones;
};
const SkinnedCase kSkinnedCases[] = {
    {"glTF2/simple_skin/simple_skin.gltf", 2},
    {"FBX/animation_with_skeleton.fbx", 2},
    {"FBX/huesitos.fbx", 2},
    {"X/anim_test.x", 2},
    {"MD5/SimpleCube.md5mesh", 1},
};

TEST(AssimpSkinnedModels, BonesWeightsAndMovingVertices) {
  for (const auto& c : kSkinnedCases) {
    SCOPED_TRACE(c.file);
    auto s = Load(Model(c.file));
    ASSERT_TRUE(s);
    kvdtest::TempDir dir;
    ExportOptions options = AnimatedOptions(*s);
    kvdtest::ExportRun run = kvdtest::RunExport(*s, options, dir.file("model.kvd"));
    ASSERT_TRUE(run.modelWritten) << run.modelError;
    ASSERT_TRUE(run.boneWritten) << run.boneError;

    // The joints, with parents in pre-order.
    EXPECT_GE(run.bones.boneCount, c.minimumBones);
    // A bone's index is its place in the array, and its parent's index is smaller than its own. A
    // reader can therefore build the skeleton in one pass, with each parent ready before its
    // children; a root has a parent index below 0.
    for (int i = 0; i < run.bones.boneCount; ++i) {
      EXPECT_EQ(run.bones.bones[i].index, i);
      EXPECT_LT(run.bones.bones[i].parentIndex, i);
    }

    // Skin weights: every influenced vertex's weights sum to one.
    ASSERT_EQ(run.model.anySkin, 1);
    int skinned = 0;
    for (const auto& mesh : run.model.meshes) {
      // A file may mix skinned and plain meshes; the plain ones carry no weights to check.
      if (!mesh.hasSkin) continue;
      ++skinned;
      for (const auto& vertex : mesh.weights) {
        // Vertices without influences are left out, as their sum would be 0 and not 1.
        if (vertex.items.empty()) continue;
        float sum = 0;
        for (const auto& w : vertex.items) {
          sum += w.weight;
          EXPECT_GE(w.boneIndex, 0);
          EXPECT_LT(w.boneIndex, run.bones.boneCount);
        }
        EXPECT_NEAR(sum, 1.0f, 1e-3f);
      }
    }
    // Without this the weight checks would pass unnoticed if no mesh had a skin.
    EXPECT_GT(skinned, 0);

    // With vertex sampling the vertices move with the animation.
    if (run.model.frameCount > 1) {
      bool moved = false;
      for (const auto& mesh : run.model.meshes) {
        // Positions are stored frame after frame, so vertex i of frame f is at f * v + i: with 8
        // vertices, vertex 3 of frame 2 is entry 19. Each is compared with the same vertex in
        // frame 0, and the search ends at the first that differs by more than 1e-4.
        const int v = mesh.vertexCount;
        for (int f = 1; f < run.model.frameCount && !moved; ++f)
          for (int i = 0; i < v && !moved; ++i)
            for (int k = 0; k < 3; ++k)
              moved |= std::fabs(mesh.vertices[f * v + i].position[k] - mesh.vertices[i].position[k]) > 1e-4f;
      }
      EXPECT_TRUE(moved);
    }
  }
}

// The first image of a PNG beside the model: its side, after reading it back.
int PngSide(const std::string& path) {
  // DevIL has to be initialised before its other calls; the image name is generated, bound, read
  // into and deleted within this function.
  ilInit();
  ILuint image = 0;
  ilGenImages(1, &image);
  ilBindImage(image);
  // -1 stands both for a file that cannot be read and for an image that is not square, so a result
  // above 0 proves that the file exists, can be read and has equal sides.
  int side = -1;
  if (ilLoadImage(path.c_str()) && ilGetInteger(IL_IMAGE_WIDTH) == ilGetInteger(IL_IMAGE_HEIGHT))
    side = ilGetInteger(IL_IMAGE_WIDTH);
  ilDeleteImages(1, &image);
  return side;
}

TEST(AssimpTexturedModels, PngBesideTheModelKeyedToItsMesh) {
  for (const char* file : {"Collada/duck.dae", "glTF2/BoxTextured-glTF-Embedded/BoxTextured.gltf",
                           "glTF2/BoxTextured-glTF-Binary/BoxTextured.glb"}) {
    SCOPED_TRACE(file);
    auto s = Load(Model(file));
    ASSERT_TRUE(s);
    kvdtest::TempDir dir;
    kvdtest::ExportRun run = kvdtest::RunExport(*s, kvdtest::DefaultOptions(), dir.file("model.kvd"));
    ASSERT_TRUE(run.modelWritten) << run.modelError;
    // At least one material is needed before the first one is taken below.
    ASSERT_GE(run.model.materialCount, 1);
    const Kvd2Material& material = run.model.materials[0];
    EXPECT_GT(PngSide(dir.file(material.textureFile)), 0) << material.textureFile;
    // Meshes refer to a material by its key and not by its position in the list; at least one mesh
    // has to carry the key of the first material.
    bool keyed = false;
    for (const auto& mesh : run.model.meshes) keyed |= mesh.materialKey == material.materialKey;
    EXPECT_TRUE(keyed);
  }
}

// Extent of all first-frame vertices along each engine axis.
Point3 Extent(const Kvd2Model& model) {
  // The bounds start inside out, so the first vertex replaces both. A model without vertices gives
  // the same huge negative extent on each axis, and the comparisons in the axes test then fail as
  // they should.
  Point3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
  for (const auto& mesh : model.meshes)
    for (int i = 0; i < mesh.vertexCount; ++i)
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], mesh.vertices[i].position[k]);
        hi[k] = std::max(hi[k], mesh.vertices[i].position[k]);
      }
  return hi - lo;
}

// A tall box (1 x 1 x 10 along the file's up axis) with texture coordinates.
const char* const kTallObj =
    "v 0 0 0\nv 1 0 0\nv 1 10 0\nv 0 10 0\nv 0 0 1\nv 1 0 1\nv 1 10 1\nv 0 10 1\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl tall\n"
    "f 1/1 2/2 3/3 4/4\nf 5/1 8/4 7/3 6/2\nf 1/1 5/2 6/3 2/4\nf 4/1 3/2 7/3 8/4\nf 1/1 4/2 8/3 5/4\nf 2/1 "
    "6/2 7/3 3/4\n";

// Builds a Collada document with one triangle from an up axis and nine numbers, three for each
// corner. The index list holds pairs of position and texture coordinate, so "0 0 1 1 2 2"
// describes three corners. The triangle names material "m", and a node places the geometry in the
// scene.
std::string TallCollada(const char* upAxis, const char* positions) {
  return std::string(
             "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
             "version=\"1.4.1\"><asset><up_axis>") +
         upAxis +
         "</up_axis></asset><library_geometries><geometry id=\"g\"><mesh>"
         "<source id=\"p\"><float_array id=\"pa\" count=\"9\">" +
         positions +
         "</float_array><technique_common><accessor source=\"#pa\" count=\"3\" stride=\"3\">"
         "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" "
         "type=\"float\"/>"
         "</accessor></technique_common></source>"
         "<source id=\"t\"><float_array id=\"ta\" count=\"6\">0 0 1 0 0 1</float_array><technique_common>"
         "<accessor source=\"#ta\" count=\"3\" stride=\"2\"><param name=\"S\" type=\"float\"/>"
         "<param name=\"T\" type=\"float\"/></accessor></technique_common></source>"
         "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
         "<triangles count=\"1\" material=\"m\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
         "<input semantic=\"TEXCOORD\" source=\"#t\" offset=\"1\"/><p>0 0 1 1 2 2</p></triangles>"
         "</mesh></geometry></library_geometries><library_materials><material id=\"m\" name=\"m\"/>"
         "</library_materials><library_visual_scenes><visual_scene id=\"s\"><node id=\"n\" name=\"tall\">"
         "<instance_geometry url=\"#g\"/></node></visual_scene></library_visual_scenes>"
         "<scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>\n";
}

TEST(AssimpAxes, UprightModelsStandUprightInTheEngine) {
  kvdtest::TempDir dir;
  struct Case {
    const char* name;
    std::string text;
  };
  // Each shape is 10 long along its own file's up axis and 1 wide: y in the first two, z in the
  // third. Whatever the file's convention, the long side has to end up on the engine's y axis.
  const Case cases[] = {
      {"tall.obj", kTallObj},
      {"tall_y.dae", TallCollada("Y_UP", "0 0 0 1 0 0 0 10 0")},
      {"tall_z.dae", TallCollada("Z_UP", "0 0 0 1 0 0 0 0 10")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The stream is a temporary and is closed at the end of this statement, so the text is fully
    // on disk before Load opens the file.
    std::ofstream(dir.file(c.name)) << c.text;
    auto s = Load(dir.file(c.name));
    ASSERT_TRUE(s);
    // The mesh needs a material to be exported: give every mesh node one without maps.
    auto* material = s->Create<scene::StandardMaterial>();
    material->name = "plain";
    // Nodes without an object are passed over, and a material that came with the file is kept.
    for (scene::SceneNode* node : s->AllNodes())
      if (node->object && !node->material) node->material = material;
    kvdtest::ExportRun run = kvdtest::RunExport(*s, kvdtest::DefaultOptions(), dir.file("out.kvd"));
    ASSERT_TRUE(run.modelWritten) << run.modelError;
    ASSERT_GE(run.model.meshCount, 1);
    Point3 extent = Extent(run.model);
    // Being longer along y than along both other axes is enough; the exact size is not checked, so
    // a change of scale would not fail here.
    EXPECT_GT(extent.y, extent.x);
    EXPECT_GT(extent.y, extent.z);
  }
}

TEST(AssimpLoader, RefusesWhatAssimpCannotRead) {
  kvdtest::TempDir dir;
  // This file exists but its content is no model, while missing.gltf below does not exist at all;
  // both have to be refused with a reason that names the file.
  std::ofstream(dir.file("broken.fbx")) << "this is not an FBX file";
  std::string error;
  EXPECT_FALSE(scene::LoadScene(dir.file("broken.fbx"), {}, &error));
  EXPECT_NE(error.find("broken.fbx"), std::string::npos) << error;
  // The error string is used again without clearing. Because the check looks for the other file's
  // name, the text left by the first failure cannot satisfy it.
  EXPECT_FALSE(scene::LoadScene(dir.file("missing.gltf"), {}, &error));
  EXPECT_NE(error.find("missing.gltf"), std::string::npos) << error;
}

// A tetrahedron whose faces have colours of their own (green, its bottom blue): the corners of each
// face keep the face's colour, where Assimp's joining of vertices had given the bottom green too.
TEST(AssimpLoader, FacesKeepTheirOwnVertexColours) {
  auto s = Load(Model("AMF/test4.amf"));
  ASSERT_TRUE(s);
  // One corner of pure blue in any mesh is enough. Objects that are not meshes are skipped, since
  // the cast gives null for them.
  bool blue = false;
  for (scene::SceneNode* node : s->AllNodes())
    if (auto* mesh = dynamic_cast<scene::MeshBase*>(node->object))
      for (const Point3& c : mesh->GetMesh().vertCol) blue = blue || (c.x == 0 && c.y == 0 && c.z == 1);
  EXPECT_TRUE(blue);
}

TEST(AssimpLoader, ChoosesTheTakeAndTheFrameRate) {
  scene::LoadOptions options;
  // At 24 frames a second a frame is 200 ticks, because a second has 4800.
  options.framesPerSecond = 24;
  options.framesPerSecondGiven = true;  // else the rate its keys fall on
  auto s = Load(Model("glTF2/simple_skin/simple_skin.gltf"), options);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->TicksPerFrame(), 200);
  EXPECT_GT(s->GetAnimRange().End(), 0);
  // The same file loaded a moment ago, so the take's name alone causes the refusal. An unknown
  // take is an error and is not replaced by another one, and the reason repeats the name.
  options.take = "no such take";
  std::string error;
  EXPECT_FALSE(scene::LoadScene(Model("glTF2/simple_skin/simple_skin.gltf"), options, &error));
  EXPECT_NE(error.find("no such take"), std::string::npos) << error;
}

}  // namespace

namespace {

// The package's BVH motions name 120 and 100 frames a second by their Frame Time (".0083333",
// "0.010000"): the scene takes that rate, every frame of the file a frame of the take, the last key
// on the last frame.
struct MotionRate {
  const char* file;
  int framesPerSecond;
  int lastFrame;
};
// The last frame is counted from 0. At 120 frames a second a frame is 40 ticks, so the first file
// ends at 2751 * 40 = 110040; at 100 it is 48 ticks, and the third ends at 3068 * 48 = 147264. The
// Frame Time .0083333 gives 120.0005 when inverted, so the rate has to be rounded to reach 120.
const MotionRate kMotionRates[] = {
    {"BVH/01_01.bvh", 120, 2751},
    {"BVH/01_03.bvh", 120, 4510},
    {"BVH/Boxing_Toes.bvh", 100, 3068},
};

TEST(AssimpMotionFiles, TakeTheFramesASecondTheFileNames) {
  for (const MotionRate& c : kMotionRates) {
    SCOPED_TRACE(c.file);
    auto s = Load(Model(c.file));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->fileFrameRate, c.framesPerSecond);
    // An ASSERT, since the times checked below are all computed from this value.
    ASSERT_EQ(s->TicksPerFrame(), TIME_TICKSPERSEC / c.framesPerSecond);
    EXPECT_EQ(s->GetAnimRange().End(), c.lastFrame * s->TicksPerFrame());
    std::size_t keyed = 0;
    for (scene::SceneNode* node : s->AllNodes()) {
      // Nodes without a controller or without rotation keys have no times to check; the count of
      // the others must not end at 0, or the loop would have proved nothing.
      if (!node->controller || node->controller->rotationKeys.empty()) continue;
      ++keyed;
      const std::vector<scene::Key<Quat>>& keys = node->controller->rotationKeys;
      EXPECT_EQ(keys.back().time, c.lastFrame * s->TicksPerFrame()) << node->name;
      // The last key alone would not show keys missing or drifting in between. With one key a
      // frame, key n lies on frame n: of 2752 keys, number 1376 is expected at 1376 * 40 = 55040
      // ticks.
      EXPECT_EQ(keys[keys.size() / 2].time, static_cast<int>(keys.size() / 2) * s->TicksPerFrame()) << node->name;
    }
    EXPECT_GT(keyed, 0u);
  }
}

TEST(AssimpMotionFiles, TheSkeletonRootCarriesTheMotion) {
  auto s = Load(Model("BVH/01_01.bvh"));
  ASSERT_TRUE(s);
  kvdtest::TempDir dir;
  ExportOptions options = AnimatedOptions(*s);
  // Objects are switched off, so the checks concern the bone file and not the model file.
  options.exportObjects = 0;
  kvdtest::ExportRun run = kvdtest::RunExport(*s, options, dir.file("motion.kvd"));
  ASSERT_TRUE(run.boneWritten) << run.boneError;
  // More than one bone is required, so that the loop over the children below has something to
  // check.
  ASSERT_GT(run.bones.boneCount, 1);
  EXPECT_STREQ(run.bones.bones[0].name, "Hips");
  EXPECT_EQ(run.bones.bones[0].parentIndex, -1);
  // Bone 0 has no parent and the rest have one, so "Hips" is the single root: no node of the
  // loader's own stands above or beside it.
  for (int i = 1; i < run.bones.boneCount; ++i) EXPECT_GE(run.bones.bones[i].parentIndex, 0) << i;
}

}  // namespace
