// Vertex splitting by texture mapping: which corners move to copies, what the copies carry in
// every frame, the colours, the one warning, and that the indexed search finds exactly the copy
// a scan of all copies in order of addition would find.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "format/kvd2_reader.h"
#include "log/export_log.h"
#include "tests/capture/mesh_test_scenes.h"
#include "tests/support/export_harness.h"

namespace {

// Has to match the logged text letter for letter, since the tests count log lines by it. A change
// of spelling here alone would bring the counts down to zero.
const char kWarning[] = "!!! WARNING: possbility of wrong mapping";

// Two triangles (0, 1, 2) and (2, 1, 3) over a unit quad; tvFaces and extra texture vertices
// decide the mapping.
Mesh TwoTriangles(std::vector<UVVert> tVerts, unsigned t0[3], unsigned t1[3]) {
  // Only vertices 1 and 2 are shared by the two triangles, so only they can meet a second mapping.
  // Vertices 0 and 3 have one corner each and never split.
  Mesh mesh;
  mesh.setNumVerts(4);
  mesh.verts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  mesh.setNumFaces(2);
  mesh.faces[0].setVerts(0, 1, 2);
  mesh.faces[1].setVerts(2, 1, 3);
  // The size must be read before the vector is moved from on the next line.
  mesh.setNumTVerts(static_cast<int>(tVerts.size()));
  mesh.tVerts = std::move(tVerts);
  mesh.tvFace[0].setTVerts(t0[0], t0[1], t0[2]);
  mesh.tvFace[1].setTVerts(t1[0], t1[1], t1[2]);
  return mesh;
}

// Positions rise by one unit a frame and normals hold the vertex and frame numbers, so vertex 3 in
// frame 2 has the normal (3, 2, 1). A copy taken from the wrong vertex or the wrong frame
// therefore shows up in a comparison.
std::vector<MeshFrame> FramesOf(const Mesh& mesh, int count) {
  std::vector<MeshFrame> frames(count);
  for (int f = 0; f < count; ++f) {
    for (int v = 0; v < mesh.numVerts; ++v) {
      frames[f].positions.push_back(mesh.verts[v] + Point3(0, 0, float(f)));
      frames[f].normals.push_back(Point3(float(v), float(f), 1));
    }
  }
  return frames;
}

// The corners go in as the mesh's own vertex numbers, three to a face, and come out rewritten
// where a corner moved to a copy.
struct Split {
  std::vector<std::uint32_t> corners;
  MeshObject object;
  int warnings = 0;
};

// Frames and corners are filled before the split, which rewrites the corners and extends the
// frames. Log capture starts after the exporter is prepared, so the warnings counted come from the
// split alone.
void RunSplit(Mesh mesh, int frameCount, Split& out) {
  scene::Scene s;
  KvdExp exporter;
  kvdtest::PrepareExporter(exporter, s, kvdtest::DefaultOptions());
  kvdtest::LogCapture log;
  out.object.frames = FramesOf(mesh, frameCount);
  for (int f = 0; f < mesh.numFaces; ++f)
    for (unsigned v : mesh.faces[f].v) out.corners.push_back(static_cast<std::uint32_t>(v));
  exporter.SplitVerticesByMapping(mesh, &out.object, out.corners);
  out.warnings = log.count(kWarning);
}

// The search as a scan over every copy made so far, in order of addition, source vertex first.
void ReferenceSplit(const Mesh& mesh, std::vector<std::uint32_t>& corners, MeshObject& object) {
  // Copies are numbered from V upwards in order of addition: copy j is vertex V + j, and added[j]
  // is the vertex it was taken from.
  const int V = mesh.numVerts;
  object.mapVertices.assign(V, MapVertex{});
  object.colors.assign(V, Point3(1, 1, 1));
  std::vector<int> added;
  // Without texture vertices the corners stay as they are, nothing is copied and all map vertices
  // remain unassigned.
  if (mesh.numTVerts != 0) {
    for (int f = 0; f < mesh.numFaces; ++f) {
      for (int k = 0; k < 3; ++k) {
        int v = mesh.faces[f].v[k], t = mesh.tvFace[f].t[k];
        // Do not use this reference after the push_back below, since growth of the vector may
        // leave it dangling.
        MapVertex& m = object.mapVertices[v];
        // The first corner to reach a vertex gives it its mapping; later corners with the same
        // texture vertex index stay on it.
        if (!m.assigned) {
          m = {mesh.tVerts[t], true, t};
        } else if (m.sourceTexVert != t) {
          // The vertex itself was compared by index alone, so equal coordinates under another
          // index still lead to a copy. Among the copies only u and v count, not the index or w.
          int found = -1;
          for (std::size_t j = 0; j < added.size() && found < 0; ++j) {
            const Point3& c = object.mapVertices[V + j].uvw;
            // Plain float comparison makes +0 equal to -0, while not-a-number equals nothing. A
            // corner with such a u therefore gets a new copy each time, unless its index is the
            // one its vertex already holds.
            if (added[j] == v && c.x == mesh.tVerts[t].x && c.y == mesh.tVerts[t].y) found = int(j);
          }
          if (found < 0) {
            found = int(added.size());
            added.push_back(v);
            object.mapVertices.push_back({mesh.tVerts[t], true, t});
          }
          corners[3 * f + k] = static_cast<std::uint32_t>(V + found);
        }
      }
    }
  }
  // A separate colour array, when set, takes precedence over the mesh's own colours.
  const VertColor* colors = mesh.vertColArray ? mesh.vertColArray : mesh.vertCol.data();
  // Surplus colours are ignored, and vertices beyond the last colour keep the white assigned
  // above.
  for (int j = 0; j < std::min(V, mesh.numCVerts); ++j) object.colors[j] = colors[j];
  // Runs after the colours are filled in, so a copy receives its source's final colour. Appending
  // in order of addition keeps copy i at index V + i in positions, normals and colours alike.
  for (std::size_t i = 0; i < added.size(); ++i) {
    object.splitVertices.push_back({added[i], V + int(i)});
    for (MeshFrame& frame : object.frames) {
      frame.positions.push_back(frame.positions[added[i]]);
      frame.normals.push_back(frame.normals[added[i]]);
    }
    object.colors.push_back(object.colors[added[i]]);
  }
}

// Comparing bytes lets identical not-a-number values match and tells +0 from -0, both of which ==
// would get the other way round.
bool SameBits(const Point3& a, const Point3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(VertexSplit, CornersMoveToTheCopyOfTheirMapping) {
  // Texture vertices 0..3 the quad's corners; 4 another place; 5 equals 1 in u and v but not
  // in index; 6 equals 1 in u and v and differs in w.
  std::vector<UVVert> tv = {{0, 0, 0},       {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                            {0.5f, 0.5f, 0}, {1, 0, 0}, {1, 0, 7}};
  struct Case {
    const char* name;
    unsigned second[3];  // texture vertices of triangle (2, 1, 3)
    std::vector<std::uint32_t> corners;
    std::vector<int> copiesOf;
  };
  // In the last case vertex 2 meets texture vertex 4 first and becomes copy 4, then vertex 1 meets
  // it and becomes copy 5: a copy belongs to one source vertex, even where the coordinates agree.
  const Case cases[] = {
      {"shared mapping", {2, 1, 3}, {0, 1, 2, 2, 1, 3}, {}},
      {"another mapping at vertex 1", {2, 4, 3}, {0, 1, 2, 2, 4, 3}, {1}},
      {"equal coordinates, another index", {2, 5, 3}, {0, 1, 2, 2, 4, 3}, {1}},
      {"two corners with other mappings", {4, 4, 3}, {0, 1, 2, 4, 5, 3}, {2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned first[3] = {0, 1, 2};
    unsigned second[3] = {c.second[0], c.second[1], c.second[2]};
    Split split;
    RunSplit(TwoTriangles(tv, first, second), 1, split);
    EXPECT_EQ(split.corners, c.corners);
    ASSERT_EQ(split.object.splitVertices.size(), c.copiesOf.size());
    for (std::size_t i = 0; i < c.copiesOf.size(); ++i) {
      EXPECT_EQ(split.object.splitVertices[i].sourceVertex, c.copiesOf[i]);
      EXPECT_EQ(split.object.splitVertices[i].newVertex, 4 + int(i));
    }
    const std::size_t n = 4 + c.copiesOf.size();
    EXPECT_EQ(split.object.mapVertices.size(), n);
    EXPECT_EQ(split.object.colors.size(), n);
    EXPECT_EQ(split.object.frames[0].positions.size(), n);
    // One warning a mesh, however many copies were made; the last case makes two.
    EXPECT_EQ(split.warnings, c.copiesOf.empty() ? 0 : 1);
  }
}

TEST(VertexSplit, LaterCornersFindTheCopyByCoordinatesAndKeepTheVertexByIndex) {
  // Vertex 1 first meets texture vertex 1; texture vertex 5 (same u and v) makes a copy; later
  // corners with 1 keep the vertex, with 5 or 6 (same u and v, other w) go to the copy.
  Mesh mesh;
  mesh.setNumVerts(4);
  mesh.verts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  mesh.setNumFaces(5);
  mesh.setNumTVerts(7);
  mesh.tVerts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0.5f, 0.5f, 0}, {1, 0, 0}, {1, 0, 7}};
  const unsigned faces[5][3] = {{0, 1, 2}, {2, 1, 3}, {3, 1, 0}, {0, 1, 3}, {3, 1, 2}};
  // Vertices 0, 2 and 3 keep one texture vertex throughout, so only vertex 1 can split. It meets
  // 1, 5, 1, 5 and 6 in turn and its corners become 1, 4, 1, 4 and 4.
  const unsigned tfaces[5][3] = {{0, 1, 2}, {2, 5, 3}, {3, 1, 0}, {0, 5, 3}, {3, 6, 2}};
  for (int f = 0; f < 5; ++f) {
    mesh.faces[f].setVerts(faces[f][0], faces[f][1], faces[f][2]);
    mesh.tvFace[f].setTVerts(tfaces[f][0], tfaces[f][1], tfaces[f][2]);
  }
  Split split;
  RunSplit(mesh, 1, split);
  EXPECT_EQ(split.corners, (std::vector<std::uint32_t>{0, 1, 2, 2, 4, 3, 3, 1, 0, 0, 4, 3, 3, 4, 2}));
  ASSERT_EQ(split.object.splitVertices.size(), 1u);
  // The copy keeps the index that created it, although a later corner reached it through texture
  // vertex 6.
  EXPECT_EQ(split.object.mapVertices[4].sourceTexVert, 5);
  EXPECT_EQ(split.warnings, 1);
}

TEST(VertexSplit, AnUnusedVertexStaysUnassigned) {
  unsigned first[3] = {0, 1, 2}, second[3] = {2, 1, 3};
  Mesh mesh = TwoTriangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, first, second);
  // The fifth vertex belongs to no face, so no corner ever gives it a mapping.
  mesh.setNumVerts(5);
  Split split;
  RunSplit(mesh, 1, split);
  EXPECT_FALSE(split.object.mapVertices[4].assigned);
  EXPECT_TRUE(SameBits(split.object.mapVertices[4].uvw, Point3(0, 0, 0)));
}

// Random meshes whose texture vertices share coordinates (also +0 and -0, and not-a-number) and
// differ in w, over several frames, with colour arrays shorter or longer than the vertices.
TEST(VertexSplit, IndexedSearchGivesTheResultsOfTheScan) {
  const float values[] = {0.0f, -0.0f, 0.25f, 1.0f, std::numeric_limits<float>::quiet_NaN()};
  std::size_t copies = 0, found = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // The generator's sequence is fixed by the standard, but the distribution's mapping and the
    // evaluation order of the arguments to setVerts are not. The meshes may differ between
    // toolchains, so the closing checks compare totals loosely and not with exact numbers.
    std::mt19937 random(seed);
    // Gives 0 to n - 1, so n must be at least 1; this is why texture faces are filled only when
    // texture vertices exist.
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    Mesh mesh;
    mesh.setNumVerts(5 + pick(30));
    for (Point3& p : mesh.verts) p = {float(pick(9)), float(pick(9)), float(pick(9))};
    mesh.setNumFaces(1 + pick(150));
    // Seeds 10, 20, 30 and 40 have no texture vertices and so cover the path without mapping.
    mesh.setNumTVerts(seed % 10 == 0 ? 0 : 1 + pick(16));
    // Not-a-number can occur only in u, and only for seeds divisible by three. Few values and at
    // most 16 texture vertices make equal coordinates under different indices frequent.
    for (UVVert& t : mesh.tVerts) t = {values[pick(seed % 3 ? 4 : 5)], values[pick(4)], float(pick(3))};
    for (int f = 0; f < mesh.numFaces; ++f) {
      mesh.faces[f].setVerts(pick(mesh.numVerts), pick(mesh.numVerts), pick(mesh.numVerts));
      if (mesh.numTVerts)
        mesh.tvFace[f].setTVerts(pick(mesh.numTVerts), pick(mesh.numTVerts), pick(mesh.numTVerts));
    }
    // Between none and one less than twice the vertex count, so both short and surplus colour
    // arrays occur.
    mesh.setNumVertCol(pick(2 * mesh.numVerts));
    for (VertColor& c : mesh.vertCol) c = {float(pick(5)) / 4, 0.5f, float(pick(2))};
    // Must outlive both splits, since the mesh holds just a pointer to it, and so does the mesh's
    // copy passed to RunSplit. The colour differs from any random one, so reading the wrong array
    // is noticed.
    std::vector<VertColor> active(mesh.numCVerts, VertColor(0.1f, 0.2f, 0.3f));
    if (seed % 4 == 0) mesh.vertColArray = active.data();

    Split split;
    RunSplit(mesh, 1 + pick(4), split);

    MeshObject expected;
    // Built afresh from the mesh, because the frames in split.object already hold the copies.
    expected.frames = FramesOf(mesh, static_cast<int>(split.object.frames.size()));
    std::vector<std::uint32_t> corners;
    for (int f = 0; f < mesh.numFaces; ++f)
      for (unsigned v : mesh.faces[f].v) corners.push_back(static_cast<std::uint32_t>(v));
    ReferenceSplit(mesh, corners, expected);

    EXPECT_EQ(split.corners, corners);
    ASSERT_EQ(split.object.mapVertices.size(), expected.mapVertices.size());
    for (std::size_t i = 0; i < expected.mapVertices.size(); ++i) {
      // Compared by bits because the coordinates may be not-a-number, which == would report as
      // different.
      EXPECT_TRUE(SameBits(split.object.mapVertices[i].uvw, expected.mapVertices[i].uvw)) << i;
      EXPECT_EQ(split.object.mapVertices[i].assigned, expected.mapVertices[i].assigned) << i;
      EXPECT_EQ(split.object.mapVertices[i].sourceTexVert, expected.mapVertices[i].sourceTexVert) << i;
    }
    ASSERT_EQ(split.object.splitVertices.size(), expected.splitVertices.size());
    for (std::size_t i = 0; i < expected.splitVertices.size(); ++i) {
      EXPECT_EQ(split.object.splitVertices[i].sourceVertex, expected.splitVertices[i].sourceVertex);
      EXPECT_EQ(split.object.splitVertices[i].newVertex, expected.splitVertices[i].newVertex);
    }
    ASSERT_EQ(split.object.colors.size(), expected.colors.size());
    for (std::size_t i = 0; i < expected.colors.size(); ++i)
      EXPECT_TRUE(SameBits(split.object.colors[i], expected.colors[i])) << i;
    for (std::size_t f = 0; f < expected.frames.size(); ++f) {
      EXPECT_EQ(split.object.frames[f].positions, expected.frames[f].positions);
      EXPECT_EQ(split.object.frames[f].normals, expected.frames[f].normals);
    }
    EXPECT_EQ(split.warnings, expected.splitVertices.empty() ? 0 : 1);
    // Every copy has at least the corner that made it, so the corners on copies can exceed the
    // copies only if some copy was found again.
    copies += expected.splitVertices.size();
    for (std::size_t i = 0; i < corners.size(); ++i)
      found += corners[i] >= static_cast<std::uint32_t>(mesh.numVerts);
  }
  // The meshes do exercise the search: many corners go to copies, more than copies were made.
  EXPECT_GT(copies, 100u);
  EXPECT_GT(found, copies);
}

// ---- Through the written file --------------------------------------------------------------

struct FileCase {
  const char* name;
  unsigned second[3];
  int vertexCount;
  // Index 4 is the copy, as the four original vertices come first.
  std::vector<std::array<unsigned, 3>> triangles;  // by file vertex index
};

TEST(VertexSplit, TheFileCarriesTheCopyInEveryFrame) {
  const FileCase cases[] = {
      {"shared mapping", {2, 1, 3}, 4, {{0, 1, 2}, {2, 1, 3}}},
      {"another mapping at vertex 1", {2, 4, 3}, 5, {{0, 1, 2}, {2, 4, 3}}},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    scene::Scene s;
    unsigned first[3] = {0, 1, 2};
    unsigned second[3] = {c.second[0], c.second[1], c.second[2]};
    Mesh mesh = TwoTriangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0.5f, 0.25f, 0}}, first, second);
    scene::SceneNode* node = meshtest::AddMesh(s, "quad", mesh);
    // Vertex 1 rises one unit a frame over frames 0 to 2.
    auto* base = static_cast<scene::MeshBase*>(node->object);
    for (int f = 0; f < 3; ++f) {
      std::vector<Point3> moved = mesh.verts;
      // Starts from the unmoved vertices each time, so only the height of vertex 1 differs between
      // the keys.
      moved[1].z = float(f);
      base->vertexKeys.push_back({f * 160, moved});
    }
    kvdtest::TempDir dir;
    kvdtest::LogCapture log;
    ExportOptions options = kvdtest::DefaultOptions(0, 2);
    options.sampleMatrix = 0;
    kvdtest::ExportRun run = kvdtest::RunExport(s, options, dir.file("quad.kvd"));
    ASSERT_TRUE(run.modelWritten) << run.modelError;
    ASSERT_EQ(run.model.meshes.size(), 1u);
    const Kvd2Mesh& out = run.model.meshes[0];
    ASSERT_EQ(out.vertexCount, c.vertexCount);
    ASSERT_EQ(out.vertices.size(), 3u * c.vertexCount);

    std::vector<std::array<unsigned, 3>> drawn;
    // Strips are unrolled into triangles first, so the test does not depend on how the exporter
    // groups them.
    for (const Kvd2Strip& strip : out.strips)
      for (const auto& t : meshtest::Unroll(strip.indices)) drawn.push_back(t);
    EXPECT_EQ(meshtest::Bag(drawn), meshtest::Bag(c.triangles));

    for (int f = 0; f < 3; ++f) {
      // The file stores whole frames one after another: with five vertices, frame 2 starts at
      // index 10.
      const Kvd2Vertex* frame = &out.vertices[f * c.vertexCount];
      EXPECT_FLOAT_EQ(frame[1].position[1], float(f)) << "host z is file y";
      // Does not run for the shared mapping, which has no vertex 4. Otherwise the copy must match
      // vertex 1 byte for byte in each frame, so it rises along with its source.
      for (int v = 4; v < c.vertexCount; ++v) {
        EXPECT_EQ(std::memcmp(frame[v].position, frame[1].position, sizeof frame[v].position), 0) << f;
        EXPECT_EQ(std::memcmp(frame[v].normal, frame[1].normal, sizeof frame[v].normal), 0) << f;
      }
    }
    if (c.vertexCount == 5) {
      EXPECT_FLOAT_EQ(out.vertices[4].uv[0], 0.5f);
      // The file's v runs the other way: 1 - 0.25 is 0.75.
      EXPECT_FLOAT_EQ(out.vertices[4].uv[1], 0.75f);
    }
    EXPECT_EQ(log.count(kWarning), c.vertexCount == 5 ? 1 : 0);
  }
}

TEST(VertexSplit, MissingColoursAreWhiteCopiesIncluded) {
  struct ColourCase {
    const char* name;
    int colourVertices;
  };
  const ColourCase cases[] = {
      {"no colour vertices", 0}, {"fewer than vertices", 2}, {"more than vertices", 9}};
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    scene::Scene s;
    // Texture vertex 4 at vertex 1 forces a split in each case, so the file always has a fifth
    // vertex whose colour can be checked.
    unsigned first[3] = {0, 1, 2}, second[3] = {2, 4, 3};
    Mesh mesh = TwoTriangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0.5f, 0.25f, 0}}, first, second);
    mesh.setNumVertCol(c.colourVertices);
    for (int j = 0; j < c.colourVertices; ++j) mesh.vertCol[j] = {1, 0.5f, 0};
    meshtest::AddMesh(s, "quad", mesh);
    kvdtest::TempDir dir;
    kvdtest::LogCapture log;
    kvdtest::ExportRun run = kvdtest::RunExport(s, kvdtest::DefaultOptions(), dir.file("quad.kvd"));
    ASSERT_TRUE(run.modelWritten) << run.modelError;
    const Kvd2Mesh& out = run.model.meshes.at(0);
    ASSERT_EQ(out.vertexCount, 5);
    // Red is in the high byte of the three. Half intensity is 127.5 of 255 and is cut to 127, or
    // 7F; rounding up would give 80.
    const std::uint32_t coloured = 0xFF7F00, white = 0xFFFFFF;
    for (int v = 0; v < 4; ++v)
      EXPECT_EQ(out.vertices[v].color, v < c.colourVertices ? coloured : white) << v;
    // Holds for both outcomes: vertex 1 is white when there are no colour vertices, and coloured
    // when there are two or nine.
    EXPECT_EQ(out.vertices[4].color, out.vertices[1].color) << "the copy has its source's colour";
  }
}

}  // namespace
