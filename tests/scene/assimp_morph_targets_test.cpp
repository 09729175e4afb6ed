// Morph targets of interchange files: a vertex-sampled export writes, frame by frame, the file's
// base mesh blended towards its targets by the take's weights, and on a skinned mesh the blend
// comes first and the bones then move the blended shape.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "scene/scene_loader.h"
#include "tests/scene/gltf_fixture.h"
#include "tests/support/expect_near.h"
#include "tests/support/export_harness.h"

namespace {

constexpr int kLastFrame = 10;  // keys at frames 0 to 10, 30 a second

// A quad in the file's axes (Y up), every vertex with a texture coordinate of its own, so that the
// written vertices can be found again by it.
const Point3 kBase[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
const float kUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
// glTF targets are displacements from the base: target k's shape is base + kDelta[k].
const Point3 kDelta[2][4] = {{{0, 0, 1}, {0, 0, 0}, {0.5f, 0, 0.25f}, {0, 0, 0}},
                             {{0, 0, 0}, {0, 1, 0}, {0, 0, -1}, {-1, 0, 0.5f}}};
const float kFileWeights[2] = {0.3f, 0.6f};  // the mesh's own weights, for targets no take keys

float KeyedWeight(int target, int frame) { return target == 0 ? frame / 10.0f : (frame * 7 % 10) / 10.0f; }

// base + w1 * (t1 - base) + w2 * (t2 - base), t_k - base being the file's displacement.
Point3 Blended(int v, float w1, float w2) {
  Point3 t1 = kBase[v] + kDelta[0][v], t2 = kBase[v] + kDelta[1][v];
  return kBase[v] + (t1 - kBase[v]) * w1 + (t2 - kBase[v]) * w2;
}

// The file's Y-up axes in the engine's: the host stands them on Z, the exporter exchanges Y and Z.
Point3 EngineAxes(const Point3& p) { return Point3(p.x, p.y, -p.z); }

std::vector<float> Flatten(const Point3* points, int count) {
  std::vector<float> values;
  for (int i = 0; i < count; ++i) values.insert(values.end(), {points[i].x, points[i].y, points[i].z});
  return values;
}

std::vector<float> KeyTimes() {
  std::vector<float> seconds;
  for (int f = 0; f <= kLastFrame; ++f) seconds.push_back(f / 30.0f);
  return seconds;
}

// The quad with two targets on node 0, "Face"; with keyed, a take "talk" keys both weights at
// every frame. Further nodes, skins and channels are the caller's.
kvdtest::GltfFixture MorphedQuad(bool keyed) {
  kvdtest::GltfFixture gltf;
  std::vector<float> uv;
  for (const auto& c : kUv) uv.insert(uv.end(), {c[0], c[1]});
  nlohmann::json primitive = {
      {"attributes",
       {{"POSITION", gltf.Floats(Flatten(kBase, 4), "VEC3")}, {"TEXCOORD_0", gltf.Floats(uv, "VEC2")}}},
      {"indices", gltf.Shorts({0, 1, 2, 0, 2, 3})},
      {"targets",
       {{{"POSITION", gltf.Floats(Flatten(kDelta[0], 4), "VEC3")}},
        {{"POSITION", gltf.Floats(Flatten(kDelta[1], 4), "VEC3")}}}}};
  gltf.document["meshes"] = {
      {{"name", "FaceMesh"}, {"primitives", {primitive}}, {"weights", {kFileWeights[0], kFileWeights[1]}}}};
  gltf.document["nodes"] = {{{"name", "Face"}, {"mesh", 0}}};
  gltf.document["scenes"][0]["nodes"] = {0};
  if (keyed) {
    std::vector<float> weights;
    for (int f = 0; f <= kLastFrame; ++f)
      weights.insert(weights.end(), {KeyedWeight(0, f), KeyedWeight(1, f)});
    gltf.document["animations"] = {
        {{"name", "talk"},
         {"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "weights"}}}}}},
         {"samplers",
          {{{"input", gltf.Floats(KeyTimes(), "SCALAR")}, {"output", gltf.Floats(weights, "SCALAR")}}}}}};
  }
  return gltf;
}

// The written vertex of file vertex v at a frame, found by its texture coordinate. glTF counts v
// from the top of the image, the host from the bottom and the engine from the top again; FBX
// counts it from the bottom, as the host does.
Point3 WrittenVertex(const Kvd2Mesh& mesh, int v, int frame, bool vFromTheTop = true) {
  const float u = kUv[v][0], written = vFromTheTop ? kUv[v][1] : 1 - kUv[v][1];
  for (int i = 0; i < mesh.vertexCount; ++i) {
    const Kvd2Vertex& vertex = mesh.vertices[i];
    if (std::fabs(vertex.uv[0] - u) < 1e-6f && std::fabs(vertex.uv[1] - written) < 1e-6f) {
      const float* p = mesh.vertices[static_cast<std::size_t>(frame) * mesh.vertexCount + i].position;
      return Point3(p[0], p[1], p[2]);
    }
  }
  ADD_FAILURE() << "no written vertex has the texture coordinate of vertex " << v;
  return Point3();
}

kvdtest::ExportRun ExportVertexSampled(const std::string& gltfPath, const std::string& modelPath,
                                       int lastFrame) {
  std::string error;
  std::unique_ptr<scene::Scene> s = scene::LoadScene(gltfPath, {}, &error);
  EXPECT_TRUE(s) << error;
  if (!s) return {};
  ExportOptions options = kvdtest::DefaultOptions(0, lastFrame);
  options.sampleAnimation = 1;
  options.sampleMatrix = 0;
  options.exportSkin = 1;
  return kvdtest::RunExport(*s, options, modelPath);
}

TEST(AssimpMorphTargets, VerticesFollowTheKeyedBlendFrameByFrame) {
  kvdtest::TempDir dir;
  MorphedQuad(true).Write(dir.file("face.gltf"));
  kvdtest::ExportRun run = ExportVertexSampled(dir.file("face.gltf"), dir.file("face.kvd"), kLastFrame);
  ASSERT_TRUE(run.modelWritten) << run.modelError;
  ASSERT_EQ(run.model.frameCount, kLastFrame + 1);
  ASSERT_EQ(run.model.meshes.size(), 1u);
  for (int f = 0; f <= kLastFrame; ++f)
    for (int v = 0; v < 4; ++v)
      kvdtest::ExpectNear(WrittenVertex(run.model.meshes[0], v, f),
                          EngineAxes(Blended(v, KeyedWeight(0, f), KeyedWeight(1, f))),
                          "frame " + std::to_string(f) + ", vertex " + std::to_string(v));
}

TEST(AssimpMorphTargets, TargetsWithoutKeysKeepTheFileWeights) {
  kvdtest::TempDir dir;
  MorphedQuad(false).Write(dir.file("face.gltf"));
  kvdtest::ExportRun run = ExportVertexSampled(dir.file("face.gltf"), dir.file("face.kvd"), 0);
  ASSERT_TRUE(run.modelWritten) << run.modelError;
  ASSERT_EQ(run.model.meshes.size(), 1u);
  for (int v = 0; v < 4; ++v)
    kvdtest::ExpectNear(WrittenVertex(run.model.meshes[0], v, 0),
                        EngineAxes(Blended(v, kFileWeights[0], kFileWeights[1])),
                        "vertex " + std::to_string(v));
}

// Vertices that share a place in the base mesh but part in a target stay two vertices.
TEST(AssimpMorphTargets, VerticesThatPartInATargetStayApart) {
  kvdtest::TempDir dir;
  kvdtest::GltfFixture gltf = MorphedQuad(true);
  // A second triangle whose corner sits on vertex 0 but does not move with the first target.
  const Point3 places[3] = {{0, 0, 0}, {0, -1, 0}, {1, -1, 0}}, still[3] = {};
  nlohmann::json& primitive = gltf.document["meshes"][0]["primitives"][0];
  primitive["attributes"]["POSITION"] =
      gltf.Floats({kBase[0].x,  kBase[0].y,  kBase[0].z,  kBase[1].x,  kBase[1].y,  kBase[1].z,  kBase[2].x,
                   kBase[2].y,  kBase[2].z,  kBase[3].x,  kBase[3].y,  kBase[3].z,  places[0].x, places[0].y,
                   places[0].z, places[1].x, places[1].y, places[1].z, places[2].x, places[2].y, places[2].z},
                  "VEC3");
  std::vector<float> uv;
  for (const auto& c : kUv) uv.insert(uv.end(), {c[0], c[1]});
  uv.insert(uv.end(), {0, 0, 0.25f, 0.5f, 0.75f, 0.5f});  // the shared corner's coordinate too
  primitive["attributes"]["TEXCOORD_0"] = gltf.Floats(uv, "VEC2");
  primitive["indices"] = gltf.Shorts({0, 1, 2, 0, 2, 3, 4, 6, 5});
  for (int k = 0; k < 2; ++k) {
    std::vector<float> delta = Flatten(kDelta[k], 4), none = Flatten(still, 3);
    delta.insert(delta.end(), none.begin(), none.end());
    primitive["targets"][k]["POSITION"] = gltf.Floats(delta, "VEC3");
  }
  gltf.Write(dir.file("lips.gltf"));
  kvdtest::ExportRun run = ExportVertexSampled(dir.file("lips.gltf"), dir.file("lips.kvd"), kLastFrame);
  ASSERT_TRUE(run.modelWritten) << run.modelError;
  ASSERT_EQ(run.model.meshes.size(), 1u);
  const Kvd2Mesh& mesh = run.model.meshes[0];
  // At the last frame the first target lifts vertex 0 by 1 and leaves the other corner at rest.
  int lifted = 0, resting = 0;
  for (int i = 0; i < mesh.vertexCount; ++i) {
    const float* p = mesh.vertices[static_cast<std::size_t>(kLastFrame) * mesh.vertexCount + i].position;
    if (std::fabs(p[0]) > 1e-5f || std::fabs(p[1]) > 1e-5f) continue;
    lifted += std::fabs(p[2] + 1) < 1e-5f;
    resting += std::fabs(p[2]) < 1e-5f;
  }
  EXPECT_EQ(lifted, 1);
  EXPECT_EQ(resting, 1);
}

// The quad as an FBX mesh with one blend shape, "Smile" (the first target's displacements of
// vertices 0 and 2), whose channel the take "talk" keys at frames 0, 5 and 10 to 0, 50 and 100
// percent. The channel's resting percentage is one Assimp does not read.
const char* const kBlendShapeFbx = R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
}
GlobalSettings:  {
	Version: 1000
	Properties70:  {
		P: "UpAxis", "int", "Integer", "",1
		P: "UpAxisSign", "int", "Integer", "",1
		P: "FrontAxis", "int", "Integer", "",2
		P: "FrontAxisSign", "int", "Integer", "",1
		P: "CoordAxis", "int", "Integer", "",0
		P: "CoordAxisSign", "int", "Integer", "",1
		P: "UnitScaleFactor", "double", "Number", "",1
	}
}
Objects:  {
	Geometry: 1000, "Geometry::Face", "Mesh" {
		Vertices: *12 {
			a: 0,0,0,1,0,0,1,1,0,0,1,0
		}
		PolygonVertexIndex: *4 {
			a: 0,1,2,-4
		}
		GeometryVersion: 124
		LayerElementUV: 0 {
			Version: 101
			Name: "UVMap"
			MappingInformationType: "ByPolygonVertex"
			ReferenceInformationType: "IndexToDirect"
			UV: *8 {
				a: 0,0,1,0,1,1,0,1
			}
			UVIndex: *4 {
				a: 0,1,2,3
			}
		}
		Layer: 0 {
			Version: 100
			LayerElement:  {
				Type: "LayerElementUV"
				TypedIndex: 0
			}
		}
	}
	Geometry: 2000, "Geometry::Smile", "Shape" {
		Version: 100
		Indexes: *2 {
			a: 0,2
		}
		Vertices: *6 {
			a: 0,0,1,0.5,0,0.25
		}
		Normals: *6 {
			a: 0,0,0,0,0,0
		}
	}
	Model: 3000, "Model::Face", "Mesh" {
		Version: 232
	}
	Material: 4000, "Material::Skin", "" {
		Version: 102
		ShadingModel: "phong"
	}
	Deformer: 5000, "Deformer::Face", "BlendShape" {
		Version: 100
	}
	Deformer: 6000, "SubDeformer::Smile", "BlendShapeChannel" {
		Version: 100
		DeformPercent: 0
		FullWeights: *1 {
			a: 100
		}
	}
	AnimationStack: 7000, "AnimStack::talk", "" {
		Properties70:  {
			P: "LocalStop", "KTime", "Time", "",15395386000
		}
	}
	AnimationLayer: 7100, "AnimLayer::Base", "" {
	}
	AnimationCurveNode: 7200, "AnimCurveNode::DeformPercent", "" {
		Properties70:  {
			P: "d|DeformPercent", "Number", "", "A",0
		}
	}
	AnimationCurve: 7300, "AnimCurve::", "" {
		Default: 0
		KeyVer: 4008
		KeyTime: *3 {
			a: 0,7697693000,15395386000
		}
		KeyValueFloat: *3 {
			a: 0,50,100
		}
		KeyAttrFlags: *1 {
			a: 24836
		}
		KeyAttrDataFloat: *4 {
			a: 0,0,0,0
		}
		KeyAttrRefCount: *1 {
			a: 3
		}
	}
}
Connections:  {
	C: "OO",3000,0
	C: "OO",1000,3000
	C: "OO",4000,3000
	C: "OO",5000,1000
	C: "OO",6000,5000
	C: "OO",2000,6000
	C: "OO",7100,7000
	C: "OO",7200,7100
	C: "OP",7200,6000, "DeformPercent"
	C: "OP",7300,7200, "d|DeformPercent"
}
)";

TEST(AssimpMorphTargets, FbxBlendShapesFollowTheirChannel) {
  kvdtest::TempDir dir;
  std::ofstream(dir.file("face.fbx")) << kBlendShapeFbx;
  kvdtest::ExportRun run = ExportVertexSampled(dir.file("face.fbx"), dir.file("face.kvd"), kLastFrame);
  ASSERT_TRUE(run.modelWritten) << run.modelError;
  ASSERT_EQ(run.model.frameCount, kLastFrame + 1);
  ASSERT_EQ(run.model.meshes.size(), 1u);
  // Between the keys the percentage rises linearly: f / 10 of the shape at frame f.
  for (int f = 0; f <= kLastFrame; ++f)
    for (int v = 0; v < 4; ++v)
      kvdtest::ExpectNear(WrittenVertex(run.model.meshes[0], v, f, false),
                          EngineAxes(Blended(v, f / 10.0f, 0)),
                          "frame " + std::to_string(f) + ", vertex " + std::to_string(v));
}

// Node 1 "Root" holds node 2 "Jaw", one unit up; vertices 0 and 1 follow Root, vertex 2 Jaw,
// vertex 3 both by halves. The take turns the jaw about the file's Z axis by 6 degrees a frame.
float JawDegrees(int frame) { return 6.0f * frame; }
const float kJawWeight[4] = {0, 0, 1, 0.5f};

// glTF skinning: sum of weight * jointWorld * inverseBind * p, on the blended position.
Point3 SkinnedBlend(int v, int frame) {
  Point3 p = Blended(v, KeyedWeight(0, frame), KeyedWeight(1, frame));
  float a = JawDegrees(frame) * 3.14159265358979f / 180.0f;
  Point3 local = p - Point3(0, 1, 0);
  Point3 jaw = Point3(local.x * std::cos(a) - local.y * std::sin(a),
                      local.x * std::sin(a) + local.y * std::cos(a), local.z) +
               Point3(0, 1, 0);
  return p * (1 - kJawWeight[v]) + jaw * kJawWeight[v];
}

TEST(AssimpMorphTargets, ASkinnedMeshIsBlendedFirstThenSkinned) {
  kvdtest::TempDir dir;
  kvdtest::GltfFixture gltf = MorphedQuad(true);
  nlohmann::json& primitive = gltf.document["meshes"][0]["primitives"][0];
  std::vector<std::uint16_t> joints;
  std::vector<float> weights;
  for (float w : kJawWeight) {
    joints.insert(joints.end(), {0, 1, 0, 0});
    weights.insert(weights.end(), {1 - w, w, 0, 0});
  }
  primitive["attributes"]["JOINTS_0"] = gltf.Shorts(joints, "VEC4");
  primitive["attributes"]["WEIGHTS_0"] = gltf.Floats(weights, "VEC4");
  // Column-major inverse bind matrices: Root is bound where it stands, Jaw one unit up.
  std::vector<float> inverseBinds = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0,  0, 1,
                                     1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1};
  gltf.document["skins"] = {{{"joints", {1, 2}}, {"inverseBindMatrices", gltf.Floats(inverseBinds, "MAT4")}}};
  gltf.document["nodes"][0]["skin"] = 0;
  gltf.document["nodes"].push_back({{"name", "Root"}, {"children", {2}}});
  gltf.document["nodes"].push_back({{"name", "Jaw"}, {"translation", {0, 1, 0}}});
  gltf.document["scenes"][0]["nodes"] = {0, 1};
  std::vector<float> turns;
  for (int f = 0; f <= kLastFrame; ++f) {
    float half = JawDegrees(f) * 3.14159265358979f / 360.0f;
    turns.insert(turns.end(), {0, 0, std::sin(half), std::cos(half)});
  }
  nlohmann::json& take = gltf.document["animations"][0];
  take["samplers"].push_back(
      {{"input", gltf.Floats(KeyTimes(), "SCALAR")}, {"output", gltf.Floats(turns, "VEC4")}});
  take["channels"].push_back({{"sampler", 1}, {"target", {{"node", 2}, {"path", "rotation"}}}});
  gltf.Write(dir.file("jaw.gltf"));

  kvdtest::ExportRun run = ExportVertexSampled(dir.file("jaw.gltf"), dir.file("jaw.kvd"), kLastFrame);
  ASSERT_TRUE(run.modelWritten) << run.modelError;
  ASSERT_EQ(run.model.meshes.size(), 1u);
  ASSERT_EQ(run.model.meshes[0].hasSkin, 1);
  for (int f = 0; f <= kLastFrame; ++f)
    for (int v = 0; v < 4; ++v)
      kvdtest::ExpectNear(WrittenVertex(run.model.meshes[0], v, f), EngineAxes(SkinnedBlend(v, f)),
                          "frame " + std::to_string(f) + ", vertex " + std::to_string(v));
}

}  // namespace
