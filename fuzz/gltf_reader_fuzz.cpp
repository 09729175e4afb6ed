// libFuzzer target over the direct glTF reader and the one scene builder. Any input, taken as a GLB
// when it starts like one and as a .gltf otherwise, must be refused with one line, or read into a
// scene whose every mesh builds and whose every node evaluates at the first, middle and last time
// of its take. Files the reader leaves to Assimp are passed over: Assimp is not ours to fuzz here.
// Seeds: fuzz/gltf-seeds.py makes them from the package's glTF files (see the README).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fuzz/scene_checks.h"
#include "scene/scene_loader.h"

using fuzzing::check;
using fuzzing::evaluateAll;
using fuzzing::workFolder;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bool binary = size >= 4 && std::memcmp(data, "glTF", 4) == 0;
  const std::string path = workFolder() + (binary ? "/input.glb" : "/input.gltf");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    check(static_cast<bool>(out));
  }
  std::string error, unhandled;
  std::unique_ptr<scene::Scene> scene = scene::LoadGltfScene(path, scene::LoadOptions{}, &error, &unhandled);
  if (!scene) {
    check(!unhandled.empty() || (!error.empty() && error.find('\n') == std::string::npos));
    return 0;
  }
  evaluateAll(*scene);
  return 0;
}
