// Giving an array's memory back before its owner goes: assigning {} or clearing it would only empty
// it and keep its capacity.
#pragma once

#include <vector>

template <typename T>
void ReleaseMemory(std::vector<T>& array) {
  std::vector<T>().swap(array);
}
