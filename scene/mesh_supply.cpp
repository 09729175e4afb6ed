// Meshes built when asked for (see mesh_supply.h).
#include "scene/mesh_supply.h"

#include <algorithm>

namespace scene {

MeshSupply::~MeshSupply() {
  // No build may outlive what it writes to.
  for (std::size_t index : building) {
    try {
      slots[index].task->Wait();
    } catch (...) {
    }
  }
}

std::size_t MeshSupply::Add(Mesh* holder, Build build) {
  Slot& slot = slots.emplace_back();
  slot.holder = holder;
  slot.build = std::move(build);
  return slots.size() - 1;
}

void MeshSupply::Start(std::size_t index) {
  Slot& slot = slots[index];
  if (slot.inPlace || slot.task) return;
  slot.built = std::make_unique<Mesh>();
  Mesh* into = slot.built.get();
  const Build* build = &slot.build;
  slot.task = workers::Submit([build, into] { (*build)(*into); });
  building.push_back(index);
}

void MeshSupply::StartAhead() {
  while (next < slots.size() && next <= static_cast<std::size_t>(workers::LookAhead())) Start(next++);
}

void MeshSupply::LetGo(std::size_t index) {
  Slot& slot = slots[index];
  *slot.holder = Mesh();
  slot.inPlace = false;
}

void MeshSupply::Take(std::size_t index) {
  Slot& slot = slots[index];
  if (slot.inPlace) {
    // Taken again: it becomes the last one taken.
    std::erase(taken, index);
    taken.push_back(index);
    return;
  }
  Start(index);
  // The next ones, ahead of the asking.
  next = std::max(next, index + 1);
  while (next < slots.size() && next <= index + static_cast<std::size_t>(workers::LookAhead())) Start(next++);

  // Out of the slot before the wait, so that a build that failed is started again when asked again.
  std::erase(building, index);
  workers::Task task = std::move(*slot.task);
  slot.task.reset();
  std::unique_ptr<Mesh> built = std::move(slot.built);
  task.Wait();
  *slot.holder = std::move(*built);
  slot.inPlace = true;
  taken.push_back(index);
  while (taken.size() > kHeld) {
    LetGo(taken.front());
    taken.erase(taken.begin());
  }
  // Meshes built ahead for places the asking has passed (nodes it left out) are not kept.
  for (std::size_t i = 0; i < building.size();) {
    const std::size_t passed = building[i];
    if (passed > index) {
      ++i;
      continue;
    }
    Slot& left = slots[passed];
    try {
      left.task->Wait();
    } catch (...) {
      // What a mesh nobody takes could not be built with does not matter.
    }
    left.task.reset();
    left.built.reset();
    building.erase(building.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

}  // namespace scene
