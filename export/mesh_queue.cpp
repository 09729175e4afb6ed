// The meshes in flight of a scene walk: handed to the worker pool in walk order, taken up again
// on the walk's thread in the same order.
#include "export/mesh_queue.h"

#include <algorithm>

MeshQueue::MeshQueue(KvdExp& exporter)
    : exporter(exporter),
      limit(static_cast<std::size_t>(workers::LookAhead())),
      outerHold(ExportLog::Held()) {}

MeshQueue::~MeshQueue() {
  // Only when the walk ends early (an exception): no work may outlive the items it writes to.
  for (const auto& item : items) {
    try {
      item->task.Wait();
    } catch (...) {
    }
  }
  ExportLog::Hold(outerHold);
  try {
    for (const auto& item : items) {
      exporter.PrintHeld(item->lines);
      exporter.PrintHeld(item->after);
    }
  } catch (...) {
  }
  std::erase(exporter.objectList, nullptr);
}

void MeshQueue::Add(INode* node, std::unique_ptr<MeshObject> mesh, Mesh faces) {
  auto item = std::make_unique<Item>();
  item->node = node;
  item->mesh = std::move(mesh);
  item->faces = std::move(faces);
  item->slot = exporter.objectList.size();
  exporter.objectList.push_back(nullptr);  // the mesh's place, filled when it is taken up

  if (workers::ThreadCount() == 1) {
    // No thread: the work is done here and now, and its lines go out as it prints them.
    item->complete = exporter.CompleteMesh(item->faces, item->mesh.get());
    Finish(*item);
    return;
  }

  Item* out = item.get();
  out->task = workers::Submit([this, out] {
    LineHold hold(&out->lines);
    out->complete = exporter.CompleteMesh(out->faces, out->mesh.get());
    out->faces = Mesh();
  });
  items.push_back(std::move(item));
  HoldBehindNewest();
  while (items.size() > limit || (!items.empty() && items.front()->task.Done())) FinishOldest();
}

void MeshQueue::FinishAll() {
  while (!items.empty()) FinishOldest();
  std::erase(exporter.objectList, nullptr);  // the places of meshes left out
}

void MeshQueue::FinishOldest() {
  std::unique_ptr<Item> item = std::move(items.front());
  items.pop_front();
  // Everything before this mesh is printed: its lines, and those held behind it, go out now.
  ExportLog::Hold(outerHold);
  try {
    item->task.Wait();
  } catch (...) {
    HoldBehindNewest();
    throw;
  }
  Finish(*item);
  HoldBehindNewest();
}

void MeshQueue::Finish(Item& item) {
  exporter.PrintHeld(item.lines);
  if (item.complete) {
    // The skin is attached before the mesh takes its place, so that a listed mesh is complete.
    exporter.ImportSkin(item.node, item.mesh.get());
    MeshObject* taken = item.mesh.release();
    exporter.objectList[item.slot] = taken;
    exporter.ConvertMeshAhead(taken);
  }
  exporter.PrintHeld(item.after);
}

void MeshQueue::HoldBehindNewest() { ExportLog::Hold(items.empty() ? outerHold : &items.back()->after); }
