// Opening a large model in the viewer: a model file of 1,048,576 triangles (32 meshes of 128 x
// 128 quads in strips, the most a mesh record's 16-bit vertex count allows in one grid) read,
// made a view scene, uploaded and drawn once offscreen, the way `kvdexp view` opens a file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "format/kvd2_model.h"
#include "viewer/offscreen.h"
#include "viewer/pictures.h"
#include "viewer/renderer.h"
#include "viewer/view_file.h"

namespace {

constexpr int kMeshes = 32;
constexpr int kQuads = 128;  // a mesh's grid side

// Written once for the whole run, beside nothing else, and removed at exit.
const std::string& LargeModelPath() {
  static const std::string path = [] {
    const std::string file = (std::filesystem::temp_directory_path() / "kvdexp-viewer-bench.kvd").string();
    Kvd2Model model;
    CopyFixedName(model.name, "large");
    model.frameCount = 1;
    model.sampleMatrix = 1;
    model.meshCount = kMeshes;
    for (int k = 0; k < kMeshes; ++k) {
      Kvd2Mesh mesh;
      CopyFixedName(mesh.name, "part" + std::to_string(k));
      const int side = kQuads + 1;
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
          Kvd2Vertex v;
          v.position[0] = static_cast<float>(x) + static_cast<float>(k % 8) * kQuads;
          v.position[1] = static_cast<float>(y) + static_cast<float>(k / 8) * kQuads;
          v.normal[2] = -1;
          v.uv[0] = static_cast<float>(x) / kQuads;
          v.uv[1] = static_cast<float>(y) / kQuads;
          v.color = 0xFFFFFF;
          mesh.vertices.push_back(v);
        }
      mesh.vertexCount = static_cast<std::int16_t>(side * side);
      mesh.matrices.resize(1);
      for (int y = 0; y < kQuads; ++y) {
        std::vector<std::uint16_t> strip;
        for (int x = 0; x < side; ++x) {
          strip.push_back(static_cast<std::uint16_t>(y * side + x));
          strip.push_back(static_cast<std::uint16_t>((y + 1) * side + x));
        }
        mesh.strips.Add(strip.begin(), strip.end());
      }
      model.meshes.push_back(std::move(mesh));
    }
    std::string error;
    if (!WriteKvd2Model(model, file.c_str(), &error)) std::fprintf(stderr, "%s\n", error.c_str());
    std::atexit([] { std::remove(LargeModelPath().c_str()); });
    return file;
  }();
  return path;
}

void BM_OpenLargeModelToFirstFrame(benchmark::State& state) {
  const std::string& path = LargeModelPath();
  std::size_t triangles = 0;
  for (auto _ : state) {
    viewer::ViewScene scene;
    std::string error;
    if (!viewer::LoadViewScene(path, "", &scene, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    viewer::OffscreenContext context;
    if (!context.Open(&error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    viewer::Renderer renderer(scene);
    viewer::OffscreenTarget target(256, 256);
    viewer::DrawSettings settings;
    settings.width = settings.height = 256;
    settings.camera = viewer::FrameBounds(scene.bounds, viewer::kDefaultYaw, viewer::kDefaultPitch, 1);
    target.Bind();
    renderer.Draw(settings);
    benchmark::DoNotOptimize(target.Read());
    triangles = scene.TriangleCount();
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_OpenLargeModelToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

// The part before the GPU: reading the file and building the view scene.
void BM_LoadLargeModel(benchmark::State& state) {
  const std::string& path = LargeModelPath();
  for (auto _ : state) {
    viewer::ViewScene scene;
    std::string error;
    viewer::LoadViewScene(path, "", &scene, &error);
    benchmark::DoNotOptimize(scene.meshes.data());
  }
}
BENCHMARK(BM_LoadLargeModel)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
