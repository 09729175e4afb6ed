// Throughput of the mesh path: capture (frames, vertex splitting, strips) and conversion into
// file records, in triangles a second, on generated grids with a share of texture seams.
//
// Strip indices are 16-bit, so a large triangle count is laid out as tiles of 128 x 128 quads,
// one mesh node each, in one scene.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "export/kvd_exp.h"
#include "format/kvd2_model.h"
#include "log/export_log.h"
#include "scene/scene.h"

namespace {

constexpr int kTileQuads = 128;

// A grid of columns x rows quads; seamShare of the quad columns (spread evenly) map to another
// part of the texture, so the vertices along them split.
Mesh gridTile(int columns, int rows, double seamShare) {
  Mesh mesh;
  const int stride = columns + 1;
  const int plain = stride * (rows + 1);
  mesh.setNumVerts(plain);
  for (int y = 0; y <= rows; ++y)
    for (int x = 0; x <= columns; ++x)
      mesh.verts[y * stride + x] = {float(x), float(y), float((x * y) % 5) * 0.1f};
  mesh.setNumFaces(2 * columns * rows);
  mesh.setNumTVerts(2 * plain);
  for (int i = 0; i < plain; ++i) {
    const Point3 uv(float(i % stride) / float(columns), float(i / stride) / float(rows), 0);
    mesh.tVerts[i] = uv;
    mesh.tVerts[plain + i] = {uv.x + 0.5f, uv.y, 0};
  }
  int f = 0;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      // Column x is a seam column when the running share crosses an integer there.
      const bool seam = int((x + 1) * seamShare) != int(x * seamShare);
      const unsigned shift = seam ? unsigned(plain) : 0;
      const unsigned a = y * stride + x, b = a + 1, c = a + stride + 1, d = a + stride;
      mesh.faces[f].setVerts(a, b, c);
      mesh.tvFace[f++].setTVerts(a + shift, b + shift, c + shift);
      mesh.faces[f].setVerts(a, c, d);
      mesh.tvFace[f++].setTVerts(a + shift, c + shift, d + shift);
    }
  }
  return mesh;
}

// A scene of about triangles triangles in tiles, each tile node moving over the frames.
struct GridScene {
  scene::Scene s;
  std::vector<scene::SceneNode*> nodes;
  long long triangles = 0;

  GridScene(long long wanted, double seamShare, int frames) {
    const long long perTile = 2LL * kTileQuads * kTileQuads;
    const long long fullTiles = wanted / perTile;
    const int lastRows = int((wanted - fullTiles * perTile) / (2 * kTileQuads));
    auto* material = s.Create<scene::StandardMaterial>();
    for (long long t = 0; t <= fullTiles; ++t) {
      const int rows = t < fullTiles ? kTileQuads : lastRows;
      if (rows == 0) continue;
      auto* object = s.Create<scene::MeshBase>();
      object->mesh = gridTile(kTileQuads, rows, seamShare);
      scene::SceneNode* node = s.CreateNode("tile" + std::to_string(t));
      node->object = object;
      node->material = material;
      s.ControllerOf(node)->positionKeys = {{0, {float(t) * kTileQuads, 0, 0}},
                                            {frames * 160, {float(t) * kTileQuads, 0, 10}}};
      nodes.push_back(node);
      triangles += object->mesh.numFaces;
    }
    s.Activate();
  }
};

void prepare(KvdExp& exporter, GridScene& grid, int frames, bool sampleMatrix) {
  exporter.hostInterface = &grid.s;
  exporter.options.animStart = 0;
  exporter.options.animEnd = frames - 1;
  exporter.options.sampleMatrix = sampleMatrix ? 1 : 0;
  exporter.log = &ExportLog::Instance();  // no window: lines cost nothing
}

void captureAll(KvdExp& exporter, GridScene& grid) {
  for (scene::SceneNode* node : grid.nodes) {
    ObjectState os = node->EvalWorldState(0);
    if (MeshObject* mesh = exporter.ImportMesh(node, os)) exporter.objectList.push_back(mesh);
  }
}

// Arguments: triangles, seam share in percent, frames.
void BM_MeshCapture(benchmark::State& state) {
  GridScene grid(state.range(0), double(state.range(1)) / 100.0, int(state.range(2)));
  for (auto _ : state) {
    KvdExp exporter;
    prepare(exporter, grid, int(state.range(2)), true);
    captureAll(exporter, grid);
    benchmark::DoNotOptimize(exporter.objectList.data());
    state.PauseTiming();
    exporter.FreeAll();
    state.ResumeTiming();
  }
  state.counters["triangles/s"] =
      benchmark::Counter(double(grid.triangles) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["triangles"] = double(grid.triangles);
}

// Arguments: triangles, seam share in percent, frames, matrix sampling (1) or vertex sampling (0).
void BM_MeshConversion(benchmark::State& state) {
  const int frames = int(state.range(2));
  GridScene grid(state.range(0), double(state.range(1)) / 100.0, frames);
  for (auto _ : state) {
    state.PauseTiming();
    KvdExp exporter;
    prepare(exporter, grid, frames, state.range(3) != 0);
    captureAll(exporter, grid);
    auto model = std::make_unique<Kvd2Model>();
    model->frameCount = static_cast<std::uint16_t>(frames);
    model->sampleMatrix = exporter.options.sampleMatrix;
    model->meshCount = static_cast<std::uint16_t>(exporter.objectList.size());
    state.ResumeTiming();
    exporter.ConvertMeshes(model.get());
    benchmark::DoNotOptimize(model->meshes.data());
    state.PauseTiming();
    exporter.FreeAll();
    model.reset();
    state.ResumeTiming();
  }
  state.counters["triangles/s"] =
      benchmark::Counter(double(grid.triangles) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["triangles"] = double(grid.triangles);
}

BENCHMARK(BM_MeshCapture)
    ->ArgNames({"triangles", "seam%", "frames"})
    ->Args({1000000, 0, 1})
    ->Args({1000000, 10, 1})
    ->Args({1000000, 50, 1})
    ->Args({100000, 10, 30})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_MeshConversion)
    ->ArgNames({"triangles", "seam%", "frames", "matrix"})
    ->Args({1000000, 10, 1, 1})
    ->Args({1000000, 10, 1, 0})
    ->Args({100000, 10, 30, 1})
    ->Args({100000, 10, 30, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The bench files share one program and one main.
