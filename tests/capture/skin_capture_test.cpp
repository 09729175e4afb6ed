// Skin capture: the weights a captured mesh takes from the Skin modifier, the copies of split
// vertices, the order of the influencing nodes, and the search for the modifier.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "log/export_log.h"
#include "tests/capture/bone_test_scene.h"
#include "tests/support/export_harness.h"

using bonetest::AddBone;
using bonetest::AddDummy;

namespace {

using Assignment = scene::SkinModifier::Assignment;
using Weights = std::vector<std::pair<int, float>>;

// A mesh node whose stack holds the given modifiers above a Skin modifier (or only them).
struct SkinnedScene {
  scene::Scene s;
  scene::SceneNode* body = nullptr;
  scene::SkinModifier* skin = nullptr;
  scene::DerivedObject* stack = nullptr;

  // The bones come from a callback because they must be created in this object's own scene. The
  // outer index of points is the mesh vertex, so its size sets the vertex count. Without a skin
  // the callback is not called, skin stays null and points serves only for that count.
  SkinnedScene(std::vector<scene::SceneNode*> (*bones)(scene::Scene&),
               std::vector<std::vector<Assignment>> points, bool withSkin = true) {
    auto* mesh = s.Create<scene::MeshBase>();
    mesh->mesh.setNumVerts(static_cast<int>(points.size()));
    stack = s.Create<scene::DerivedObject>();
    stack->objRef = mesh;
    body = s.CreateNode("body");
    body->object = stack;
    if (withSkin) {
      skin = s.Create<scene::SkinModifier>();
      for (scene::SceneNode* bone : bones(s)) {
        skin->bones.push_back(bone);
        // Parallel to bones: entry i is the transform of bone i at time 0.
        skin->boneBindTMs.push_back(bone->GetNodeTM(0));
      }
      skin->points = std::move(points);
      // Ties the skin data to this node; a test that points it at another node gets no skin for
      // body.
      skin->skinnedNode = body;
      stack->modifiers.push_back(skin);
    }
  }

  // The front of the list is the top of the stack, so the modifier added last is examined first:
  // adding "Twist" and then "Bend" above a skin gives Bend, Twist, Skin.
  scene::GenericModifier* AddModifierAbove(const char* name) {
    auto* modifier = s.Create<scene::GenericModifier>();
    modifier->name = name;
    stack->modifiers.insert(stack->modifiers.begin(), modifier);
    return modifier;
  }
};

std::vector<scene::SceneNode*> BonesAB(scene::Scene& s) {
  scene::SceneNode* a = AddBone(s, "A");
  return {a, AddBone(s, "B", a)};
}

// Keeps the stored order of the weights, so comparisons also check that split copies stand before
// their source vertex.
Weights WeightsOf(const SkinBoneWeights& entry) {
  Weights out;
  for (const SkinWeight& w : entry.weights) out.emplace_back(w.vertex, w.weight);
  return out;
}

ExportOptions SkinOptions(bool exportSkin = true) {
  ExportOptions options = kvdtest::DefaultOptions();
  options.exportSkin = exportSkin ? 1 : 0;
  return options;
}

TEST(SkinCapture, TakesWeightsAsGivenAndCopiesThemToSplitVertices) {
  // Skin bone 0 is A, 1 is B.
  SkinnedScene scene(BonesAB, {
                                  {{0, 1.0f}, {1, 0.5f}},   // 0: a full weight ends the list
                                  {{0, 0.5f}, {1, 0.5f}},   // 1: two halves
                                  {{1, 0.0f}, {0, 0.7f}},   // 2: a zero weight is kept
                                  {{-1, 0.3f}, {0, 0.2f}},  // 3: no bone: skipped
                                  {{7, 0.9f}, {1, 0.4f}},   // 4: past the bone list: skipped
                                  {},                       // 5: no weight at all
                                  {},
                                  {{1, 0.25f}},  // 7: split twice
                              });
  KvdExp exporter;
  kvdtest::PrepareExporter(exporter, scene.s, SkinOptions());
  MeshObject mesh;
  // Each pair is source vertex, new vertex. The two splits of vertex 7 are kept apart by that of
  // vertex 2, so the capture must gather both without relying on neighbouring entries, and keep
  // 100 before 101.
  mesh.splitVertices = {{7, 100}, {2, 102}, {7, 101}};

  SkinObject* skin = exporter.ImportSkin(scene.body, &mesh);
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(mesh.skin, skin);
  EXPECT_EQ(skin->kind, KIND_SKIN);
  ASSERT_EQ(skin->influences.size(), 2u);
  auto entry = skin->influences.begin();
  EXPECT_EQ(entry->first.node, scene.s.FindNode("A"));
  EXPECT_EQ(entry->second.boneIndex, 0);
  // Vertex 2 was split into 102, so the copy comes first with the same 0.7. Vertex 3 keeps its 0.2
  // as given: weights are not scaled up to a sum of 1 after the entry without a bone is skipped.
  EXPECT_EQ(WeightsOf(entry->second), (Weights{{0, 1.0f}, {1, 0.5f}, {102, 0.7f}, {2, 0.7f}, {3, 0.2f}}));
  ++entry;
  EXPECT_EQ(entry->first.node, scene.s.FindNode("B"));
  EXPECT_EQ(entry->second.boneIndex, 1);
  // Vertex 0 is missing here because its full weight on A ended its list before the 0.5 for B was
  // read. Vertex 7 yields its copies in split order, 100 then 101, and then itself.
  EXPECT_EQ(WeightsOf(entry->second),
            (Weights{{1, 0.5f}, {102, 0.0f}, {2, 0.0f}, {4, 0.4f}, {100, 0.25f}, {101, 0.25f}, {7, 0.25f}}));
  EXPECT_EQ(scene.skin->interfaceRefs, 0) << "the skin interface is given back";
}

// Influences come in bone number order, and nodes that are not bones after every bone in the
// order they are first met, however the host lists the skin's bones.
std::vector<scene::SceneNode*> MixedInfluences(scene::Scene& s) {
  scene::SceneNode* first = AddBone(s, "first");
  scene::SceneNode* second = AddBone(s, "second", first);
  scene::SceneNode* helper = AddDummy(s, "helper");
  scene::SceneNode* third = AddBone(s, "third");
  scene::SceneNode* other = AddDummy(s, "other");
  // The list runs against the creation order on purpose, so that neither the skin's own order nor
  // the order of meeting gives the expected bone order by chance.
  return {other, third, helper, second, first};
}

TEST(SkinCapture, OrdersInfluencesByBoneNumberThenNonBonesByFirstMeeting) {
  // Indices refer to the returned list, so the nodes are met as other, third, helper, second,
  // first. The three bones are then sorted by number, while "other" stays before "helper" because
  // it was met first, although it was created later.
  const std::vector<std::vector<Assignment>> points = {{{0, 0.1f}, {1, 0.1f}},
                                                       {{2, 0.2f}, {3, 0.2f}, {4, 0.2f}}};
  std::vector<std::vector<std::string>> orders;
  // Each run builds a fresh scene, so an order that depended on node addresses could differ
  // between the two.
  for (int run = 0; run < 2; ++run) {
    SkinnedScene scene(MixedInfluences, points);
    KvdExp exporter;
    kvdtest::PrepareExporter(exporter, scene.s, SkinOptions());
    MeshObject mesh;
    ASSERT_NE(exporter.ImportSkin(scene.body, &mesh), nullptr);
    std::vector<std::string> names;
    std::vector<int> numbers;
    for (const auto& [key, entry] : mesh.skin->influences) {
      names.push_back(key.node->GetName());
      numbers.push_back(entry.boneIndex);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"first", "second", "third", "other", "helper"}));
    // -1 marks an influence that is not a bone.
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, -1, -1}));
    orders.push_back(names);
  }
  EXPECT_EQ(orders[0], orders[1]);
}

// The weights as a scan of the whole split list for every assignment gives them, keyed by node.
std::map<INode*, Weights> ReferenceWeights(scene::SkinModifier& skin,
                                           const std::vector<VertexSplit>& splits) {
  std::map<INode*, Weights> out;
  for (int v = 0; v < static_cast<int>(skin.points.size()); ++v) {
    for (const Assignment& a : skin.points[v]) {
      // An entry without a valid bone is passed over before the full-weight check below, so even a
      // weight of 1 on it does not end the vertex's list.
      if (a.bone < 0 || a.bone >= static_cast<int>(skin.bones.size())) continue;
      Weights& list = out[skin.bones[a.bone]];
      for (const VertexSplit& split : splits)
        if (split.sourceVertex == v) list.emplace_back(split.newVertex, a.weight);
      list.emplace_back(v, a.weight);
      if (a.weight == 1.0f) break;
    }
  }
  return out;
}

// Nodes 3, 7 and 11 are dummies, the rest bones. The parent changes after nodes 0, 3, 6 and 9, so
// bones 4 to 6 hang below dummy 3 and bones and non-bones mix in the hierarchy.
std::vector<scene::SceneNode*> TwelveBones(scene::Scene& s) {
  std::vector<scene::SceneNode*> bones;
  scene::SceneNode* parent = nullptr;
  for (int i = 0; i < 12; ++i) {
    bones.push_back(i % 4 == 3 ? AddDummy(s, "d" + std::to_string(i), parent)
                               : AddBone(s, "b" + std::to_string(i), parent));
    if (i % 3 == 0) parent = bones.back();
  }
  return bones;
}

TEST(SkinCapture, GivesTheSameWeightsAsAScanOfTheSplitListPerAssignment) {
  // The fixed seed makes the generator yield the same numbers on each run, so a failure can be
  // repeated.
  std::mt19937 random(77);
  std::vector<std::vector<Assignment>> points(300);
  // All five values are exact in binary floating point, and 1.0 is among them so that some lists
  // end early.
  const float weights[] = {1.0f, 0.5f, 0.25f, 0.0f, 0.125f};
  for (auto& point : points) {
    const int count = static_cast<int>(random() % 6);
    // random() % 14 - 1 gives -1 to 12 while valid bones are 0 to 11, so both ends of the range
    // check are met. A vertex may name the same bone twice, or have no entry at all.
    for (int j = 0; j < count; ++j)
      point.push_back({static_cast<int>(random() % 14) - 1, weights[random() % 5]});
  }
  SkinnedScene scene(TwelveBones, points);
  std::vector<VertexSplit> splits;
  // New vertices are numbered 300 to 499, after the 300 originals. Sources are drawn at random, so
  // one vertex can be split several times and another not at all.
  for (int i = 0; i < 200; ++i) splits.push_back({static_cast<int>(random() % 300), 300 + i});

  KvdExp exporter;
  kvdtest::PrepareExporter(exporter, scene.s, SkinOptions());
  MeshObject mesh;
  mesh.splitVertices = splits;
  ASSERT_NE(exporter.ImportSkin(scene.body, &mesh), nullptr);

  // Keyed by node, as the reference is, which leaves the order of the influences out of this
  // comparison; the order of weights within each node still counts.
  std::map<INode*, Weights> captured;
  for (const auto& [key, entry] : mesh.skin->influences) {
    captured[key.node] = WeightsOf(entry);
    EXPECT_EQ(entry.boneIndex, exporter.GetBoneIndex(key.node)) << key.node->GetName();
  }
  EXPECT_EQ(captured, ReferenceWeights(*scene.skin, splits));
}

TEST(SkinCapture, FindsTheSkinModifierBelowOthersAndLogsEveryModifierExamined) {
  struct SearchCase {
    const char* what;
    bool withSkin;
    bool exportSkin;
    // Names of the modifiers in the order they are examined. The search stops at the skin, so
    // "Taper" below it appears only when there is no skin, and nothing is examined when skin
    // export is off.
    std::vector<std::string> lines;
  };
  const SearchCase cases[] = {
      {"skin below two modifiers", true, true, {"Bend", "Twist", "Skin"}},
      {"no skin on the stack", false, true, {"Bend", "Twist", "Taper"}},
      {"skin export off", true, false, {}},
  };
  for (const auto& c : cases) {
    SkinnedScene scene(BonesAB, {{{0, 1.0f}}}, c.withSkin);
    // A second stack below the first, holding one more modifier under the skin.
    auto* lower = scene.s.Create<scene::DerivedObject>();
    auto* taper = scene.s.Create<scene::GenericModifier>();
    taper->name = "Taper";
    lower->modifiers.push_back(taper);
    // The lower stack must take over the mesh before the upper one is pointed at it; in the
    // reverse order it would refer to itself. The chain is then upper stack, lower stack, mesh.
    lower->objRef = scene.stack->objRef;
    scene.stack->objRef = lower;
    scene.AddModifierAbove("Twist");
    scene.AddModifierAbove("Bend");

    kvdtest::LogCapture log;
    KvdExp exporter;
    kvdtest::PrepareExporter(exporter, scene.s, SkinOptions(c.exportSkin));
    MeshObject mesh;
    SkinObject* skin = exporter.ImportSkin(scene.body, &mesh);
    EXPECT_EQ(skin != nullptr, c.withSkin && c.exportSkin) << c.what;
    EXPECT_EQ(mesh.skin, skin) << c.what;
    std::vector<std::string> searched;
    for (const std::string& line : log.lines()) {
      const std::string prefix = "[KvdExp::FindModifier] Find Modifier ";
      if (line.rfind(prefix, 0) == 0) searched.push_back(line.substr(prefix.size()));
    }
    EXPECT_EQ(searched, c.lines) << c.what;
    // The case without a skin modifier leaves this null.
    if (scene.skin) {
      EXPECT_EQ(scene.skin->interfaceRefs, 0) << c.what;
    }
  }
}

TEST(SkinCapture, NodeWithoutSkinDataGetsNoSkin) {
  SkinnedScene scene(BonesAB, {{{0, 1.0f}}});
  // The modifier is still on body's stack and is found, but its data belongs to another node. This
  // is the path where the interface has been obtained and must be released although no skin
  // results.
  scene.skin->skinnedNode = AddDummy(scene.s, "someone else");
  KvdExp exporter;
  kvdtest::PrepareExporter(exporter, scene.s, SkinOptions());
  MeshObject mesh;
  EXPECT_EQ(exporter.ImportSkin(scene.body, &mesh), nullptr);
  EXPECT_EQ(mesh.skin, nullptr);
  EXPECT_EQ(scene.skin->interfaceRefs, 0) << "the interface obtained is released";
}

}  // namespace
