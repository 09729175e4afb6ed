// The scene walk's meshes in flight: the walk takes a mesh's part from the host (KvdExp::GatherMesh)
// and hands the rest, vertex splitting and strips, to the worker pool, then goes on with the next
// nodes. Each mesh is taken up again on the walk's thread in the order the walk met it: its lines
// printed, its skin captured, its place in the object list filled. Until then every line the walk
// prints is held back behind it, so the log reads as if each mesh had been done before the next.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>

#include "export/kvd_exp.h"
#include "host/worker_pool.h"

class MeshQueue {
 public:
  explicit MeshQueue(KvdExp& exporter);
  // Waits for work still out; a mesh not taken up is dropped, and the lines held are printed.
  ~MeshQueue();

  // The mesh takes the next place in the exporter's object list.
  void Add(INode* node, std::unique_ptr<MeshObject> mesh, Mesh faces);
  // Takes up every mesh still in flight.
  void FinishAll();

  MeshQueue(const MeshQueue&) = delete;
  MeshQueue& operator=(const MeshQueue&) = delete;

 private:
  struct Item {
    INode* node = nullptr;
    std::unique_ptr<MeshObject> mesh;
    Mesh faces;
    std::size_t slot = 0;
    bool complete = false;
    HeldLines lines;  // the work's own lines
    HeldLines after;  // the walk's lines printed after this mesh was handed in
    workers::Task task{nullptr};
  };

  void FinishOldest();
  void Finish(Item& item);
  void HoldBehindNewest();

  KvdExp& exporter;
  std::deque<std::unique_ptr<Item>> items;
  std::size_t limit;     // meshes in flight at most (workers::LookAhead), so that captured data does not pile up
  HeldLines* outerHold;  // the walk thread's hold before the queue took over
};
