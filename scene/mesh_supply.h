// Meshes that the scene builds when they are first asked for, rather than all of them at load. The
// scene builder hands over a build for each mesh; the scene builds the next workers::LookAhead()
// ahead on the workers, in the order they were handed over (the order a walk of the scene meets
// them), and keeps only the last kMeshesHeld it handed out (host/scene_interfaces.h), so that a
// long scene never holds all its meshes at once. A mesh let go is built again when it is asked for
// again: a build must give the same mesh every time.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "host/mesh.h"
#include "host/scene_interfaces.h"
#include "host/worker_pool.h"

namespace scene {

class MeshSupply {
 public:
  // Builds a mesh into `out`. Runs on a worker thread: it must touch nothing but what it owns and
  // what no other thread changes, and may not fail (a loader checks at load what could).
  using Build = std::function<void(Mesh& out)>;

  MeshSupply() = default;
  ~MeshSupply();
  MeshSupply(const MeshSupply&) = delete;
  MeshSupply& operator=(const MeshSupply&) = delete;

  // A new mesh to build when asked for; holder is where Take puts it. Returns its number.
  std::size_t Add(Mesh* holder, Build build);
  std::size_t size() const { return slots.size(); }
  // Puts mesh `index` in its holder, built now or ahead, and lets go of the older ones. Called from
  // the host's thread only.
  void Take(std::size_t index);
  // Starts the builds that asking for the first mesh would start, before it is asked for: for a
  // walk that is about to begin, while the host does the rest of its preparing.
  void StartAhead();

  // Meshes taken that stay in their holders: the rule of host/scene_interfaces.h.
  static constexpr std::size_t kHeld = kMeshesHeld;

 private:
  struct Slot {
    Mesh* holder = nullptr;
    Build build;
    bool inPlace = false;  // the holder has it
    std::optional<workers::Task> task;  // building ahead, into built
    std::unique_ptr<Mesh> built;
  };
  void Start(std::size_t index);
  void LetGo(std::size_t index);

  std::deque<Slot> slots;             // a deque: a build refers to its slot's function
  std::vector<std::size_t> building;  // started and not yet taken
  std::vector<std::size_t> taken;  // in their holders, the last taken at the back
  std::size_t next = 0;  // the next to build ahead
};

}  // namespace scene
