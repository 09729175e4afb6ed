// Throughput of the bone and skin stages on a character-sized scene: 100,000 skinned triangles in
// four body parts (a file mesh holds at most 32,767 vertices), 100 animated bones, four
// influences a vertex and 60 frames.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "export/kvd_exp.h"
#include "format/kvd2_model.h"
#include "log/export_log.h"
#include "scene/scene.h"

namespace {

constexpr int kParts = 4;
constexpr int kGridSide = 112;  // 112 x 112 quads a part: 4 x 25,088 = 100,352 triangles
constexpr int kBones = 100;
constexpr int kInfluences = 4;
constexpr int kFrames = 60;
// Ticks from one frame to the next in the key times: the last frame, 59, falls on tick 9440.
constexpr int kTicks = 160;

// The scene all benchmarks here work on: bones first, then the skinned parts that refer to them.
// The nodes in parts are created in s and are used together with it.
struct SkinnedCharacter {
  scene::Scene s;
  std::vector<scene::SceneNode*> parts;
  int vertexCount = 0;    // a part's
  int triangleCount = 0;  // a part's

  SkinnedCharacter() {
    s.SetFrameRate(30);
    // Ten chains of ten bones, each bone turning and moving over the range.
    std::vector<scene::SceneNode*> bones;
    for (int chain = 0; chain < 10; ++chain) {
      scene::SceneNode* parent = nullptr;
      for (int link = 0; link < 10; ++link) {
        scene::SceneNode* bone = s.CreateNode("bone" + std::to_string(bones.size()), parent);
        bone->object = s.Create<scene::BoneBase>();
        auto* c = s.ControllerOf(bone);
        // A chain's first bone stands at its own y, 60 for chain 3; each further bone is placed 10
        // along x from its parent.
        c->position = parent ? Point3(10, 0, 0) : Point3(0, static_cast<float>(chain) * 20, 0);
        // The end angle grows along the chain by 0.05 a link, up to 0.45 for link 9, so the bones
        // of a chain do not all move alike.
        c->rotationKeys = {{0, Quat()},
                           {(kFrames - 1) * kTicks, Quat::FromAxisAngle({0, 0, 1}, 0.05f * link)}};
        c->positionKeys = {{0, c->position}, {(kFrames - 1) * kTicks, c->position + Point3(0, 0, 1)}};
        bones.push_back(bone);
        parent = bone;
      }
    }

    // A row of 112 quads has 113 vertices, so a part has 113 x 113 = 12,769 vertices and 25,088
    // triangles.
    const int side = kGridSide + 1;
    vertexCount = side * side;
    triangleCount = 2 * kGridSide * kGridSide;
    for (int part = 0; part < kParts; ++part) {
      auto* mesh = s.Create<scene::MeshBase>();
      mesh->mesh.setNumVerts(vertexCount);
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
          mesh->mesh.verts[y * side + x] = Point3(x * 0.5f, y * 0.5f, part * 2.0f);
      mesh->mesh.setNumFaces(triangleCount);
      for (int y = 0, f = 0; y < kGridSide; ++y) {
        for (int x = 0; x < kGridSide; ++x) {
          // Corner a is followed by b along x, and c and d lie one row on. Both triangles share
          // the diagonal from a to d and wind the same way; the first quad gives 0, 1, 114 and 0,
          // 114, 113.
          const unsigned a = y * side + x, b = a + 1, c = a + side, d = c + 1;
          mesh->mesh.faces[f++].setVerts(a, b, d);
          mesh->mesh.faces[f++].setVerts(a, d, c);
        }
      }

      auto* skin = s.Create<scene::SkinModifier>();
      // The two lists are filled in step: an index in the points below names a bone and its bind
      // matrix at once. The bind matrix is the bone's at time 0, so the bones must exist with
      // their keys before this loop.
      for (scene::SceneNode* bone : bones) {
        skin->bones.push_back(bone);
        skin->boneBindTMs.push_back(bone->GetNodeTM(0));
      }
      // The four weights add up to 1.
      const float weights[kInfluences] = {0.4f, 0.3f, 0.2f, 0.1f};
      skin->points.resize(vertexCount);
      // The offsets 0, 13, 26 and 39 stay apart modulo 100, so a vertex never names the same bone
      // twice. Vertex 10 of part 2 gets bones 72, 85, 98 and 11.
      for (int v = 0; v < vertexCount; ++v) {
        for (int i = 0; i < kInfluences; ++i)
          skin->points[v].push_back({(v * 7 + i * 13 + part) % kBones, weights[i]});
      }
      auto* stack = s.Create<scene::DerivedObject>();
      stack->modifiers.push_back(skin);
      stack->objRef = mesh;
      scene::SceneNode* node = s.CreateNode("body" + std::to_string(part));
      node->object = stack;
      // The modifier is made before the node that carries it, so the link back to the node is set
      // last.
      skin->skinnedNode = node;
      parts.push_back(node);
    }
    s.Activate();
  }

  // A captured part as mesh capture leaves it: one frame, every tenth vertex split once.
  std::unique_ptr<MeshObject> CapturedMesh(int part) const {
    // The split copies are placed after the original vertices: 12,769 and 1,276 copies make
    // 14,045. Each pair holds the original's index and its copy's, from {0, 12769} to {12750,
    // 14044}. Positions, normals, map vertices and colours all have the full count and must keep
    // it together.
    auto mesh = std::make_unique<MeshObject>();
    mesh->name = "body" + std::to_string(part);
    MeshFrame frame;
    const int splits = vertexCount / 10;
    const int total = vertexCount + splits;
    frame.positions.assign(total, Point3(1, 2, 3));
    frame.normals.assign(total, Point3(0, 0, 1));
    mesh->frames.push_back(std::move(frame));
    mesh->mapVertices.resize(total);
    mesh->colors.assign(total, Point3(1, 1, 1));
    for (int i = 0; i < splits; ++i) mesh->splitVertices.push_back({i * 10, vertexCount + i});
    return mesh;
  }
};

// Built at the first call and then shared by all three benchmarks. Each fetches it before its
// loop, so building it is not measured.
SkinnedCharacter& Character() {
  static SkinnedCharacter character;
  return character;
}

// Sets up a fresh exporter for one round. The bone range includes both ends, so 0 to 59 covers the
// 60 frames.
void Prepare(KvdExp& exporter, SkinnedCharacter& character) {
  exporter.hostInterface = &character.s;
  exporter.options.exportSkin = 1;
  exporter.options.exportBones = 1;
  exporter.options.boneAnimStart = 0;
  exporter.options.boneAnimEnd = kFrames - 1;
  exporter.log = &ExportLog::Instance();  // no window: lines go nowhere
}

// The triangles of all four parts, 100,352; the rates multiply this by the number of rounds.
double AllTriangles(const SkinnedCharacter& character) { return double(character.triangleCount) * kParts; }

// Measures the sampling of the bones over the whole range, 100 bones x 60 frames = 6,000 bone
// frames a round. The returned set is deleted here in each round, within the measured time.
void BM_BoneCapture(benchmark::State& state) {
  SkinnedCharacter& character = Character();
  for (auto _ : state) {
    KvdExp exporter;
    Prepare(exporter, character);
    BoneSetObject* set = exporter.ImportBoneData();
    benchmark::DoNotOptimize(set);
    delete set;
  }
  state.counters["bone_frames/s"] =
      benchmark::Counter(double(kBones) * kFrames * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["triangles/s"] =
      benchmark::Counter(AllTriangles(character) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BoneCapture)->Unit(benchmark::kMillisecond);

// Captures all parts and sets vertices to their total, splits included: 4 x 14,045 = 56,180. The
// total starts from 0 in each call, so calling this every round does not add it up.
std::vector<std::unique_ptr<MeshObject>> CapturedParts(const SkinnedCharacter& character, double* vertices) {
  std::vector<std::unique_ptr<MeshObject>> meshes;
  *vertices = 0;
  for (int part = 0; part < kParts; ++part) {
    meshes.push_back(character.CapturedMesh(part));
    *vertices += double(meshes.back()->frames[0].positions.size());
  }
  return meshes;
}

// The captured meshes are made once before the loop, so the rounds measure the exporter's setup
// and its skin import alone.
void BM_SkinCapture(benchmark::State& state) {
  SkinnedCharacter& character = Character();
  double vertices = 0;
  std::vector<std::unique_ptr<MeshObject>> meshes = CapturedParts(character, &vertices);
  for (auto _ : state) {
    KvdExp exporter;
    Prepare(exporter, character);
    for (int part = 0; part < kParts; ++part)
      benchmark::DoNotOptimize(exporter.ImportSkin(character.parts[part], meshes[part].get()));
  }
  state.counters["vertices/s"] =
      benchmark::Counter(vertices * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["triangles/s"] =
      benchmark::Counter(AllTriangles(character) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SkinCapture)->Unit(benchmark::kMillisecond);

// The mesh conversion of the skinned parts with matrix sampling and one frame, so that the weights
// section is most of the work.
void BM_SkinnedMeshConversion(benchmark::State& state) {
  SkinnedCharacter& character = Character();
  double vertices = 0;
  for (auto _ : state) {
    // The conversion releases what it has taken from a captured mesh, so every round captures anew.
    state.PauseTiming();
    std::vector<std::unique_ptr<MeshObject>> meshes = CapturedParts(character, &vertices);
    KvdExp exporter;
    Prepare(exporter, character);
    // The skin is imported before the conversion and outside the measured time. The exporter's
    // list gets plain pointers to meshes that the vector above owns.
    for (int part = 0; part < kParts; ++part) {
      exporter.ImportSkin(character.parts[part], meshes[part].get());
      exporter.objectList.push_back(meshes[part].get());
    }
    // The counts describe what was captured: four parts with a single frame each, to be written
    // with matrix sampling.
    Kvd2Model model;
    model.meshCount = kParts;
    model.frameCount = 1;
    model.sampleMatrix = 1;
    state.ResumeTiming();
    exporter.ConvertMeshes(&model);
    benchmark::DoNotOptimize(model.meshes.data());
    state.PauseTiming();
    // The converted data is released while the clock is paused, so that the rate covers the
    // conversion and not this cleanup.
    FreeKvd2Model(&model);
    exporter.objectList.clear();  // the meshes are the benchmark's
    state.ResumeTiming();
  }
  state.counters["vertices/s"] =
      benchmark::Counter(vertices * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["triangles/s"] =
      benchmark::Counter(AllTriangles(character) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SkinnedMeshConversion)->Unit(benchmark::kMillisecond);

}  // namespace

