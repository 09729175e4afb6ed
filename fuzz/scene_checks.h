// What the scene readers' fuzz targets share: their start, a work folder of the process's own, and
// the checks made of every scene a reader gives. Each target includes it once.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/worker_pool.h"
#include "scene/scene.h"

namespace fuzzing {

inline void check(bool condition) {
  if (!condition) std::abort();
}

// A folder of this process's own for the input and for the images a scene writes out, removed at
// the exit. Its name lives in a plain array: the exit handler runs after the strings are gone.
inline char folderName[] = "/tmp/kvdexp-scene-fuzz-XXXXXX";

inline const std::string& workFolder() {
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
inline void evaluateAll(scene::Scene& s) {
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

}  // namespace fuzzing

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  workers::SetThreadCount(1);  // one thread: a finding reproduces
  fuzzing::workFolder();
  return 0;
}
