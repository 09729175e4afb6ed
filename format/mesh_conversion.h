// Meshes converted ahead: each captured mesh becomes its records on a worker as soon as the walk
// has taken it up (its skin attached), so that its captured frames, mappings and strips are given
// back while the walk goes on instead of all waiting for the end of the walk. ConvertMeshes takes
// the records and the lines in the object list's order, as if it had converted each mesh itself.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "format/kvd2_model.h"
#include "host/worker_pool.h"
#include "log/export_log.h"

class MeshObject;

class MeshConversions {
 public:
  // What converting one mesh gave: its records (none when it was left out) and its lines.
  struct Converted {
    std::vector<Kvd2Mesh> records;
    HeldLines lines;
    bool kept = false;     // the mesh gave records (it may still give none: nothing to draw)
    std::size_t frameCount = 0;
    bool sampleMatrix = false;
    workers::Task task{nullptr};
    bool made = false;  // the records are made, for the model file begun ahead (under its lock)
  };

  // Waits for the conversions under way.
  ~MeshConversions();

  // The conversion of mesh for these frames, started ahead; null when none was.
  std::unique_ptr<Converted> Take(const MeshObject* mesh, std::size_t frameCount, bool sampleMatrix);

  std::unordered_map<const MeshObject*, std::unique_ptr<Converted>> started;
};
