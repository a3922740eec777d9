#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantlib::crash {

// One frame of a stack as reports show it. The line is not known (always 0); `in_project` says
// whether the function matches the project patterns (see InProject).
struct StackFrame {
  std::string file;
  int line_number = 0;
  std::string method;
  bool in_project = false;
  friend bool operator==(const StackFrame&, const StackFrame&) = default;
};

// The readable form of a mangled symbol; the symbol itself when it is not a mangled name.
std::string Demangle(std::string_view symbol);

// True when `method` matches one of the project patterns: "name" matches the function of that
// name and everything in a namespace or class of that name; "prefix**" matches every name
// starting with prefix.
bool InProject(std::string_view method, const std::vector<std::string>& projects);

// The stack of the calling thread, from the frame that contains `start` (a return address,
// for example the one a function received from its caller) outwards. Without `start`, or when
// it is not on the stack, the trace starts at the caller of CaptureStack.
std::vector<StackFrame> CaptureStack(const void* start, const std::vector<std::string>& projects);

}  // namespace vantlib::crash
