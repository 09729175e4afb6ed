// Giving an array's memory back before its owner goes: assigning {} or clearing it would only empty
// it and keep its capacity.
#pragma once

#include <vector>

template <typename T, typename Allocator>
void ReleaseMemory(std::vector<T, Allocator>& array) {
  std::vector<T, Allocator>().swap(array);
}
