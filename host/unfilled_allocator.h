// An allocator for arrays of plain values that are written element by element right after they are
// sized: resize(n) and emplace_back() only make room, and the new elements hold whatever the memory
// held. Every other way of making an element (push_back, assign, insert, a copy) writes it as usual.
// For arrays of tens of megabytes filled on several threads at once, where clearing them first is a
// pass over every byte on one thread for nothing.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

template <typename T>
struct UnfilledAllocator : std::allocator<T> {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "an element left unwritten must be a plain value");
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = UnfilledAllocator<U>;
  };

  UnfilledAllocator() = default;
  template <typename U>
  UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}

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
