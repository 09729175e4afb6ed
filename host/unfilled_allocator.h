// An allocator for arrays of plain values that are written element by element right after they are
// sized: resize(n) and emplace_back() only make room, and the new elements hold whatever the memory
// held. Every other way of making an element (push_back, assign, insert, a copy) writes it as usual.
// For arrays of tens of megabytes filled on several threads at once, where clearing them first is a
// pass over every byte on one thread for nothing.
//
// Large blocks given back are kept, a few of them, for the next large array: their pages are
// already the process's, where a fresh block's each cost a fault and a page cleared, and the
// heap, where small blocks soon take part of a freed large one, would give fresh memory every time.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace unfilled {

void* Allocate(std::size_t bytes);
void Deallocate(void* block, std::size_t bytes) noexcept;
// Gives the kept blocks back to the heap: at the end of a run, so that a host that goes on
// running does not hold them.
void ReleaseKept() noexcept;

}  // namespace unfilled

template <typename T>
struct UnfilledAllocator {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "an element left unwritten must be a plain value");
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "blocks come from operator new");
  using value_type = T;

  UnfilledAllocator() = default;
  template <typename U>
  UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(unfilled::Allocate(n * sizeof(T)));
  }
  void deallocate(T* block, std::size_t n) noexcept { unfilled::Deallocate(block, n * sizeof(T)); }

  // Made without a value: left as the memory holds it.
  template <typename U>
  void construct(U*) noexcept {}
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

template <typename T, typename U>
bool operator==(const UnfilledAllocator<T>&, const UnfilledAllocator<U>&) {
  return true;
}
