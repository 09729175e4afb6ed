// The host's allocator. Every object the plug-in creates, the exporter included, comes from it.
// Counting live blocks lets the tests prove that each object is released exactly once.
#pragma once

#include <cstddef>
#include <new>

void* MAX_new(std::size_t size);
void MAX_delete(void* block);
// Blocks handed out by MAX_new and not yet given back.
long MAX_liveBlocks();

// Base of host-allocated classes: plain and nothrow new go through MAX_new.
class MaxHeapOperators {
 public:
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
  static void* operator new[](std::size_t size);
  static void operator delete(void* block) noexcept;
  static void operator delete(void* block, const std::nothrow_t&) noexcept;
  static void operator delete[](void* block) noexcept;
};
