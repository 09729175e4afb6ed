// The stripifier: whatever the settings, its groups draw exactly the input's triangles, each with
// its orientation; stitching gives one strip, lists-only one list, and a minimum strip size moves
// shorter strips into one list group behind the strips.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "stripifier/nv_tri_strip.h"
#include "tests/capture/mesh_test_scenes.h"

namespace {

using Tri = std::array<unsigned, 3>;

// Copies of the generator's groups in plain vectors. Entry i of types describes entry i of
// indices, so both must grow together.
struct Groups {
  std::vector<PrimType> types;
  std::vector<std::vector<std::uint16_t>> indices;
};

struct Settings {
  const char* name;
  bool stitch;
  // Counted in triangles, not indices; 0 and 1 both let every strip stay a strip.
  unsigned minSize;
  bool listsOnly;
};

// The settings go in through separate setter calls before GenerateStrips, so all of them are set
// on each run and nothing carries over from the previous case.
Groups Generate(const std::vector<std::uint16_t>& list, const Settings& s) {
  SetCacheSize(8);
  SetStitchStrips(s.stitch);
  SetMinStripSize(s.minSize);
  SetListsOnly(s.listsOnly);
  // Null and 0 to start with, so that a run that hands back no groups skips the loop and delete[]
  // gets a null pointer, which does nothing.
  PrimitiveGroup* groups = nullptr;
  unsigned short count = 0;
  GenerateStrips(list.data(), static_cast<unsigned>(list.size()), &groups, &count);
  Groups out;
  for (unsigned short g = 0; g < count; ++g) {
    out.types.push_back(groups[g].type);
    // The indices are copied out here because the array of groups is deleted below.
    out.indices.emplace_back(groups[g].indices, groups[g].indices + groups[g].numIndices);
  }
  delete[] groups;
  return out;
}

// What the groups draw: strips unrolled with alternating orientation, lists three at a time.
std::vector<Tri> Drawn(const Groups& g) {
  std::vector<Tri> out;
  for (std::size_t i = 0; i < g.types.size(); ++i) {
    if (g.types[i] == PT_STRIP) {
      for (const Tri& t : meshtest::Unroll(g.indices[i])) out.push_back(t);
    } else {
      EXPECT_EQ(g.types[i], PT_LIST);
      EXPECT_EQ(g.indices[i].size() % 3, 0u);
      // The k + 2 bound keeps an incomplete last triple from being read past the end; the check
      // above has already reported it.
      for (std::size_t k = 0; k + 2 < g.indices[i].size(); k += 3)
        out.push_back({g.indices[i][k], g.indices[i][k + 1], g.indices[i][k + 2]});
    }
  }
  return out;
}

// The expected side of the comparison. Triangles with a repeated corner cover no area and are
// dropped, while repeated triangles stay, so each copy has to be drawn.
std::vector<Tri> InputTriangles(const std::vector<std::uint16_t>& list) {
  std::vector<Tri> out;
  for (std::size_t i = 0; i + 2 < list.size(); i += 3) {
    Tri t{list[i], list[i + 1], list[i + 2]};
    if (t[0] != t[1] && t[1] != t[2] && t[0] != t[2]) out.push_back(t);
  }
  return out;
}

// Indices are narrowed to 16 bits, so a mesh passed here must have at most 65536 vertices or they
// would wrap.
std::vector<std::uint16_t> Corners(const Mesh& mesh) {
  std::vector<std::uint16_t> list;
  for (int f = 0; f < mesh.numFaces; ++f)
    for (unsigned v : mesh.faces[f].v) list.push_back(static_cast<std::uint16_t>(v));
  return list;
}

// Random triangles over few vertices, either orientation, with repeats, a triangle together with
// its reverse, and some degenerate ones.
std::vector<std::uint16_t> Soup() {
  // The fixed seed makes a failure repeatable from run to run.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> vertex(0, 39);
  std::vector<std::uint16_t> list;
  for (int i = 0; i < 300; ++i)
    for (int k = 0; k < 3; ++k) list.push_back(static_cast<std::uint16_t>(vertex(random)));
  // In order: a triangle, its reverse, the first one again, and a degenerate one.
  list.insert(list.end(), {1, 2, 3, 3, 2, 1, 1, 2, 3, 5, 5, 6});
  return list;
}

// Triangles around vertex 0: n = 3 gives (0,1,2), (0,2,3), (0,3,4), so n triangles use n + 2
// vertices.
std::vector<std::uint16_t> Fan(int n) {
  std::vector<std::uint16_t> list;
  for (int i = 1; i <= n; ++i) list.insert(list.end(), {0, std::uint16_t(i), std::uint16_t(i + 1)});
  return list;
}

struct MeshCase {
  const char* name;
  std::vector<std::uint16_t> list;
};

// The last mesh reaches 65535, the largest 16-bit index, which must be handled as an ordinary
// vertex.
std::vector<MeshCase> Meshes() {
  return {{"one triangle", {0, 1, 2}},
          {"two triangles sharing an edge", {0, 1, 2, 2, 1, 3}},
          {"box", Corners(meshtest::BoxMesh())},
          {"grid", Corners(meshtest::GridMesh(12, 9))},
          {"fan", Fan(30)},
          {"soup", Soup()},
          {"high indices", {65533, 65534, 65535, 65535, 65534, 0}}};
}

const Settings kSettings[] = {{"separate strips", false, 0, false}, {"min size 1", false, 1, false},
                              {"stitched", true, 0, false},         {"lists only", false, 0, true},
                              {"min size 4", false, 4, false},      {"stitched, min size 4", true, 4, false}};

TEST(GenerateStrips, DrawsEveryInputTriangleOnceWithItsOrientation) {
  for (const MeshCase& mesh : Meshes()) {
    for (const Settings& s : kSettings) {
      SCOPED_TRACE(std::string(mesh.name) + ", " + s.name);
      Groups g = Generate(mesh.list, s);
      EXPECT_EQ(meshtest::Bag(Drawn(g)), meshtest::Bag(InputTriangles(mesh.list)));
      // Checked apart from the triangles, since an index that only joins stitched strips belongs
      // to no drawn triangle.
      std::set<std::uint16_t> known(mesh.list.begin(), mesh.list.end());
      for (const auto& group : g.indices)
        for (std::uint16_t index : group) EXPECT_TRUE(known.count(index)) << index;
    }
  }
}

TEST(GenerateStrips, GroupsFollowTheSettings) {
  for (const MeshCase& mesh : Meshes()) {
    for (const Settings& s : kSettings) {
      SCOPED_TRACE(std::string(mesh.name) + ", " + s.name);
      Groups g = Generate(mesh.list, s);
      // Each mesh has at least one real triangle; without this check an empty result would pass
      // the loop below unnoticed.
      ASSERT_FALSE(g.types.empty());
      int lists = 0;
      for (std::size_t i = 0; i < g.types.size(); ++i) {
        if (g.types[i] == PT_LIST) {
          ++lists;
          EXPECT_EQ(i, g.types.size() - 1) << "the list group comes last";
        } else if (!s.listsOnly) {
          // Unroll gives the triangles a strip draws, so this compares triangles with triangles.
          EXPECT_GE(meshtest::Unroll(g.indices[i]).size(), s.minSize);
        }
      }
      if (s.listsOnly) {
        EXPECT_EQ(g.types, std::vector<PrimType>{PT_LIST});
      } else if (s.minSize <= 1) {
        EXPECT_EQ(lists, 0) << "no strip is shorter than one triangle";
      }
      if (s.stitch) {
        // One stitched strip, unless every strip was short enough to go into the list.
        EXPECT_LE(g.types.size() - lists, 1u);
        // With no list possible at these sizes, the stitched strip must be the only group.
        if (s.minSize <= 1) {
          EXPECT_EQ(g.types.size(), 1u);
        }
      }
      EXPECT_LE(lists, 1);
    }
  }
}

TEST(GenerateStrips, ShortStripsMoveIntoTheListGroup) {
  std::vector<std::uint16_t> list = Corners(meshtest::GridMesh(6, 1));
  // Two triangles that share no vertex with each other, so neither can extend the other's strip.
  // The second is wound 103, 105, 104, so a lost orientation would show.
  list.insert(list.end(), {100, 101, 102, 103, 105, 104});
  Groups g = Generate(list, {"min size 2", false, 2, false});
  ASSERT_EQ(g.types.back(), PT_LIST);
  // Only the last group is unrolled, so the counts below show that the triangles are in the list
  // itself and not merely drawn somewhere.
  auto listed = meshtest::Bag(Drawn({{PT_LIST}, {g.indices.back()}}));
  EXPECT_EQ(listed.count(meshtest::Canonical(Tri{100, 101, 102})), 1u);
  EXPECT_EQ(listed.count(meshtest::Canonical(Tri{103, 105, 104})), 1u);
}

TEST(GenerateStrips, AGridBecomesLongStrips) {
  std::vector<std::uint16_t> list = Corners(meshtest::GridMesh(20, 20));
  Groups g = Generate(list, {"separate strips", false, 0, false});
  // A strip of n triangles takes n + 2 indices. The limit is two indices a triangle, 200 for 100
  // triangles, so separate strips must average more than two triangles each.
  std::size_t indices = 0;
  for (const auto& group : g.indices) indices += group.size();
  // A list would take three indices a triangle.
  EXPECT_LT(indices, 2 * list.size() / 3);
}

TEST(GenerateStrips, NothingToDrawGivesNoGroup) {
  // An empty list, and one whose two triangles, (4,4,5) and (6,7,6), both repeat a corner.
  for (const auto& list : {std::vector<std::uint16_t>{}, std::vector<std::uint16_t>{4, 4, 5, 6, 7, 6}}) {
    Groups g = Generate(list, {"separate strips", false, 0, false});
    EXPECT_TRUE(g.types.empty());
  }
}

}  // namespace
