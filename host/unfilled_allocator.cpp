// The large blocks of unfilled arrays, kept for the next (see unfilled_allocator.h).
#include "host/unfilled_allocator.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace unfilled {
namespace {

// Blocks this large go through the keeping; smaller ones are the heap's alone.
constexpr std::size_t kLarge = std::size_t{4} << 20;
// Blocks kept at most, the oldest given back first.
constexpr std::size_t kKept = 4;

struct Block {
  void* at;
  std::size_t bytes;  // what it was made with, which may be more than it was last asked for
};

struct Blocks {
  Blocks() { kept.reserve(kKept); }  // so that keeping a block never allocates
  std::mutex lock;
  std::vector<Block> lent;  // large blocks in use
  std::vector<Block> kept;  // large blocks given back, the newest last
};

// Never destroyed: arrays may still be given back while the process ends.
Blocks& blocks() {
  static Blocks* const all = new Blocks;
  return *all;
}

}  // namespace

void* Allocate(std::size_t bytes) {
  if (bytes < kLarge) return ::operator new(bytes);
  Blocks& all = blocks();
  std::lock_guard<std::mutex> hold(all.lock);
  all.lent.reserve(all.lent.size() + 1);  // so that a block taken or made is never lost to a failed push
  // The smallest kept block that holds the array, else a new one.
  auto best = all.kept.end();
  for (auto it = all.kept.begin(); it != all.kept.end(); ++it)
    if (it->bytes >= bytes && (best == all.kept.end() || it->bytes < best->bytes)) best = it;
  if (best != all.kept.end()) {
    all.lent.push_back(*best);
    all.kept.erase(best);
  } else {
    all.lent.push_back({::operator new(bytes), bytes});
  }
  return all.lent.back().at;
}

void Deallocate(void* at, std::size_t bytes) noexcept {
  if (!at) return;
  if (bytes < kLarge) {
    ::operator delete(at);
    return;
  }
  Blocks& all = blocks();
  void* givenBack = nullptr;
  {
    std::lock_guard<std::mutex> hold(all.lock);
    auto it = std::find_if(all.lent.begin(), all.lent.end(), [at](const Block& b) { return b.at == at; });
    if (it == all.lent.end()) {
      givenBack = at;  // not one of ours: the heap's
    } else {
      if (all.kept.size() == kKept) {
        givenBack = all.kept.front().at;
        all.kept.erase(all.kept.begin());
      }
      all.kept.push_back(*it);
      all.lent.erase(it);
    }
  }
  ::operator delete(givenBack);
}

void ReleaseKept() noexcept {
  Blocks& all = blocks();
  std::vector<Block> kept;
  {
    std::lock_guard<std::mutex> hold(all.lock);
    kept.swap(all.kept);
  }
  for (const Block& block : kept) ::operator delete(block.at);
}

}  // namespace unfilled
