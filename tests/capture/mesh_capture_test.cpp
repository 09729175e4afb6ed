// Mesh capture: a node's triangles, mapping and parent-relative transform reach the model file
// as the engine expects them; frames are sampled at frame x ticks per frame; nodes that cannot be
// captured are left out with the line the user needs, or silently where nothing is wrong.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "log/export_log.h"
#include "tests/capture/mesh_test_scenes.h"
#include "tests/support/expect_near.h"
#include "tests/support/export_harness.h"

namespace {

using meshtest::AddMesh;
using meshtest::FileTransform;
using meshtest::SwapYZ;

using kvdtest::ExpectNear;

TEST(MeshCapture, TheBoxReachesTheFileWithItsTrianglesAndMapping) {
  scene::Scene s;
  const Mesh box = meshtest::BoxMesh();
  scene::SceneNode* node = AddMesh(s, "box", box);
  node->userProperties = "lod=1";
  kvdtest::TempDir dir;
  kvdtest::LogCapture log;
  ExportOptions options = kvdtest::DefaultOptions();
  options.sampleMatrix = 1;
  kvdtest::ExportRun run = kvdtest::RunExport(s, options, dir.file("box.kvd"));
  ASSERT_TRUE(run.modelWritten) << run.modelError;
  ASSERT_EQ(run.model.meshes.size(), 1u);
  const Kvd2Mesh& mesh = run.model.meshes[0];
  EXPECT_STREQ(mesh.name, "box");
  EXPECT_EQ(mesh.properties, "lod=1");
  EXPECT_EQ(mesh.materialKey, 0u) << "a material without bitmap is not kept";
  EXPECT_EQ(mesh.matrices.size(), 1u);

  // Every vertex is a host vertex with Y and Z exchanged, and the strips draw exactly the host's
  // triangles, each corner with its own texture coordinate (v flipped), each with its orientation.
  std::vector<Point3> hostVertices(box.verts.begin(), box.verts.end());
  for (const Kvd2Vertex& v : mesh.vertices) {
    bool known = false;
    for (const Point3& h : hostVertices) known = known || SwapYZ(h) == meshtest::FilePosition(v);
    EXPECT_TRUE(known);
  }
  EXPECT_EQ(meshtest::Bag(meshtest::FileTriangles(mesh)), meshtest::Bag(meshtest::HostTriangles(box)));

  // Each of the 8 corners meets three sides, each side maps it anew.
  const int vertices = mesh.vertexCount;
  EXPECT_GT(vertices, 8);
  EXPECT_GE(log.indexOf("Importing object [box]"), 0);
  for (const std::string& line :
       {std::string("  + Importing Triangular Object"), std::string("Non modified Num vertex  : 8"),
        "Num vertex, normal, color : " + std::to_string(vertices),
        "Num mapping : " + std::to_string(vertices), std::string("  + Stripping with NVIDIA"),
        std::string("Properties = lod=1")})
    EXPECT_GE(log.indexOf(line), 0) << line << "\n" << log.joined();
  EXPECT_EQ(log.count(std::string("!!! WARNING: possbility of wrong mapping")), 1);
}

// The file matrix of a frame takes the file's (Y/Z-exchanged) object-space points to where the
// host puts them in the scene root's space, also with Y and Z exchanged: the file keeps no node
// hierarchy, so a parent's transform must reach the matrix, however deep the node sits.
TEST(MeshCapture, TheMatrixPlacesTheMeshInTheSceneRootsSpaceWithYAndZExchanged) {
  struct Case {
    const char* name;
    int parents;  // moved and turned helpers above the node
    Point3 at;
    float turn;  // about the host's Z axis
    Point3 offset;
  };
  const Case cases[] = {
      {"at (1, 2, 3) at the top of the scene", 0, {1, 2, 3}, 0, {0, 0, 0}},
      {"turned, at the top of the scene", 0, {1, 2, 3}, 0.7f, {0, 0, 0}},
      {"with an object offset", 0, {1, 2, 3}, 0, {0.5f, 0, 0}},
      {"turned under a moved, turned parent", 1, {1, 2, 3}, 0.7f, {0, 0, 0}},
      {"with an object offset two parents down", 2, {1, 2, 3}, 0.7f, {0.5f, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene::Scene s;
    scene::SceneNode* parent = nullptr;
    for (int k = 0; k < c.parents; ++k) {
      parent = s.CreateNode("parent" + std::to_string(k), parent);
      parent->object = s.Create<scene::HelperBase>();
      s.ControllerOf(parent)->position = Point3(5, -1, 2);
      s.ControllerOf(parent)->rotation = Quat::FromAxisAngle({1, 0, 0}, 0.3f);
      s.ControllerOf(parent)->scale = Point3(1.5f, 1.5f, 1.5f);
    }
    const Mesh box = meshtest::BoxMesh();
    scene::SceneNode* node = AddMesh(s, "box", box, parent);
    s.ControllerOf(node)->position = c.at;
    s.ControllerOf(node)->rotation = Quat::FromAxisAngle({0, 0, 1}, c.turn);
    node->offsetPos = c.offset;
    kvdtest::TempDir dir;
    ExportOptions options = kvdtest::DefaultOptions();
    options.sampleMatrix = 1;
    kvdtest::ExportRun run = kvdtest::RunExport(s, options, dir.file("box.kvd"));
    ASSERT_TRUE(run.modelWritten) << run.modelError;
    const Kvd2Mesh& mesh = run.model.meshes.at(0);
    const Kvd2Matrix& m = mesh.matrices.at(0);
    // At the top of the scene an unturned node's offset adds to its position.
    if (c.parents == 0 && c.turn == 0)
      ExpectNear({m.m[3][0], m.m[3][1], m.m[3][2]}, SwapYZ(c.at + c.offset), "translation row");
    EXPECT_EQ(m.m[3][3], 1.0f);
    // GetObjectTM is the object's transform into world space, which is the root's.
    for (const Point3& p : box.verts)
      ExpectNear(FileTransform(m, SwapYZ(p)), SwapYZ(p * node->GetObjectTM(0)), 2e-4f, "corner");
  }
}

TEST(MeshCapture, FramesTenToTwelveAreSampledAtTheirTicks) {
  scene::Scene s;
  scene::SceneNode* node = AddMesh(s, "box", meshtest::BoxMesh());
  // x = t / 160: frame f at f x 160 ticks stands at x = f.
  s.ControllerOf(node)->positionKeys = {{0, {0, 0, 0}}, {4800, {30, 0, 0}}};
  ASSERT_EQ(s.TicksPerFrame(), 160);
  kvdtest::TempDir dir;
  ExportOptions options = kvdtest::DefaultOptions(10, 12);
  options.sampleMatrix = 1;
  kvdtest::ExportRun run = kvdtest::RunExport(s, options, dir.file("box.kvd"));
  ASSERT_TRUE(run.modelWritten) << run.modelError;
  EXPECT_EQ(run.model.frameCount, 3);
  const Kvd2Mesh& mesh = run.model.meshes.at(0);
  ASSERT_EQ(mesh.matrices.size(), 3u);
  for (int f = 0; f < 3; ++f) EXPECT_NEAR(mesh.matrices[f].m[3][0], 10.0f + f, 1e-4f) << "frame " << 10 + f;
}

// A modifier that adds a vertex from the given time on: the mesh changes its topology.
class GrowingModifier : public scene::SceneModifier {
 public:
  Class_ID ClassID() override { return Class_ID(0x51ab, 0x1); }
  void ModifyMesh(TimeValue t, scene::SceneNode&, Mesh& mesh) override {
    if (t < from) return;
    mesh.setNumVerts(mesh.numVerts + 1);
  }
  TimeValue from = 160;
};

TEST(MeshCapture, NodesThatCannotBeCapturedAreLeftOut) {
  struct Case {
    const char* name;
    std::string line;  // the one line that tells why, or empty when nothing is said
    bool hostError;    // the run fails: a mesh the scene has is lost
  };
  const Case cases[] = {
      {"no material", "  !!! Object [plain] has no material, object left out", true},
      {"no texture vertices", "  !!! Object [plain] has no texture coordinates, object left out", true},
      {"no faces", "", false},
      {"vertex count changes",
       "  !!! Object [grows] has 9 vertices at frame 1 but 8 at time 0, object left out", true},
      {"a face names a missing vertex",
       "  !!! Object [broken] has face corners outside its vertex arrays, object left out", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene::Scene s;
    const std::string name = c.name;
    if (name == "no material") {
      AddMesh(s, "plain", meshtest::BoxMesh(), nullptr, false);
    } else if (name == "no faces") {
      Mesh box = meshtest::BoxMesh();
      box.setNumFaces(0);
      AddMesh(s, "plain", box);
    } else if (name == "no texture vertices") {
      Mesh box = meshtest::BoxMesh();
      box.setNumTVerts(0);
      AddMesh(s, "plain", box);
    } else if (name == "vertex count changes") {
      scene::SceneNode* node = AddMesh(s, "grows", meshtest::BoxMesh());
      auto* stack = s.Create<scene::DerivedObject>();
      stack->objRef = node->object;
      stack->modifiers.push_back(s.Create<GrowingModifier>());
      node->object = stack;
    } else if (name == "a face names a missing vertex") {
      Mesh box = meshtest::BoxMesh();
      box.faces[3].v[1] = 99;
      AddMesh(s, "broken", box);
    }
    kvdtest::TempDir dir;
    kvdtest::LogCapture log;
    // Kept going, so that the model shows the object left out.
    kvdtest::ExportRun run =
        kvdtest::RunExport(s, kvdtest::DefaultOptions(0, 2), dir.file("out.kvd"), "", /*keepGoing=*/true);
    ASSERT_TRUE(run.modelWritten) << run.modelError;
    EXPECT_TRUE(run.model.meshes.empty());
    EXPECT_EQ(run.hostErrors, c.hostError ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    if (!c.line.empty()) {
      EXPECT_EQ(log.count(c.line), 1) << log.joined();
      if (name == "no material") {  // the line of old stays, beside the one that names the object
        EXPECT_EQ(log.count("  !!! Security : Cannot import object with no material"), 1) << log.joined();
      }
    } else {
      EXPECT_EQ(log.count("  + Importing Triangular Object"), 0);
      EXPECT_EQ(log.count("!"), 0) << log.joined();
    }
  }
}

TEST(MeshCapture, AnEmptyFrameRangeCapturesNothing) {
  scene::Scene s;
  scene::SceneNode* node = AddMesh(s, "box", meshtest::BoxMesh());
  KvdExp exporter;
  kvdtest::PrepareExporter(exporter, s, kvdtest::DefaultOptions(5, 4));
  kvdtest::LogCapture log;
  ObjectState os = node->EvalWorldState(0);
  EXPECT_EQ(exporter.ImportMesh(node, os), nullptr);
  EXPECT_EQ(log.count("  !!! Object [box]: the frame range 5 to 4 holds no frame"), 1) << log.joined();
  exporter.FreeAll();
}

TEST(MeshCapture, DumpWritesThreeLines) {
  MeshObject* mesh = new MeshObject();
  mesh->strips = {{0, 1, 2, 3}, {4, 5, 6}};
  mesh->faceCount = 1;
  char* text = nullptr;
  std::size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  mesh->Dump(stream);
  std::fclose(stream);
  EXPECT_STREQ(text, "--- OBJECT MESH\nnumber of strips : 2\nnumber of face : 1\n");
  std::free(text);
  delete mesh;
}

}  // namespace
