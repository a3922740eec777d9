#pragma once

#include <string>
#include <vector>

namespace vantlib {

// The null-terminated pointer array that execve and posix_spawn take for an argument or
// environment list. The pointers point into `texts`, which must outlive the array unchanged.
inline std::vector<char*> ExecPointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace vantlib
