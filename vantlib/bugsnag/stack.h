#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vantlib/bugsnag/notifier.h"

namespace vantlib::bugsnag {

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

}  // namespace vantlib::bugsnag
