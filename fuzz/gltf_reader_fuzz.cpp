// libFuzzer target over the direct glTF reader and the one scene builder. Any input, taken as a GLB
// when it starts like one and as a .gltf otherwise, must be refused with one line, or read into a
// scene whose every mesh builds and whose every node evaluates at the first, middle and last time
// of its take. Files the reader leaves to Assimp are passed over: Assimp is not ours to fuzz here.
// Seeds: fuzz/gltf-seeds.py makes them from the package's glTF files (see the README).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "host/worker_pool.h"
#include "scene/scene.h"
#include "scene/scene_loader.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// A folder of this process's own for the input and for the images a scene writes out, removed at
// the exit. Its name lives in a plain array: the exit handler runs after the strings are gone.
char folderName[] = "/tmp/kvdexp-gltf-fuzz-XXXXXX";

const std::string& workFolder() {
  static const std::string folder = [] {
    check(mkdtemp(folderName) != nullptr);
    setenv("TMPDIR", folderName, 1);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folderName, ec);
    });
    return std::string(folderName);
  }();
  return folder;
}

// Every node's transform and evaluated object at three times; every triangle mesh built, every
// light's state taken.
void evaluateAll(scene::Scene& s) {
  s.Activate();
  const Interval range = s.GetAnimRange();
  const std::int64_t start = range.Start(), end = range.End();
  const TimeValue times[] = {range.Start(), static_cast<TimeValue>(start + (end - start) / 2), range.End()};
  const Class_ID triangles(TRIOBJ_CLASS_ID, 0);
  for (scene::SceneNode* node : s.AllNodes())
    for (TimeValue t : times) {
      (void)node->GetNodeTM(t);
      (void)node->GetObjectTM(t);
      Object* object = node->EvalWorldState(t).obj;
      if (!object) continue;
      if (object->CanConvertToType(triangles))
        if (auto* tri = dynamic_cast<TriObject*>(object->ConvertToType(t, triangles))) {
          Mesh& mesh = tri->GetMesh();
          check(mesh.numVerts >= 0 && mesh.numFaces >= 0);
          for (int f = 0; f < mesh.numFaces; ++f)
            for (int k = 0; k < 3; ++k) check(mesh.faces[f].v[k] < static_cast<unsigned>(mesh.numVerts));
        }
      if (auto* light = dynamic_cast<GenLight*>(object)) {
        LightState state;
        Interval valid;
        light->EvalLightState(t, valid, &state);
      }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  workers::SetThreadCount(1);  // one thread: a finding reproduces
  workFolder();
  return 0;
}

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
