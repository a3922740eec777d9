/*
 * Records the calling thread's stack as readable frames. CaptureStack collects the raw return
 * addresses, chooses where the report begins and hands each remaining address to DescribeAddress,
 * which asks the dynamic linker for module and symbol, demangles the name and checks it against
 * the project patterns.
 */
#include "vantlib/crash/stack.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>

namespace vantlib::crash {
namespace {

// A deeper stack loses its outermost frames, since backtrace keeps the most recent calls.
constexpr int kMaxStackFrames = 128;

StackFrame DescribeAddress(const void* address, const std::vector<std::string>& projects) {
  StackFrame frame;
  Dl_info info{};
  // A return address points after the call; one byte back lies inside the calling function.
  const char* lookup = static_cast<const char*>(address) - 1;
  if (dladdr(lookup, &info) == 0) {
    // No loaded object holds the address, so the address itself serves as the name; file stays
    // empty and in_project false.
    frame.method = fmt::format("{}", address);
    return frame;
  }
  frame.file = info.dli_fname != nullptr ? info.dli_fname : "";
  if (info.dli_sname != nullptr) {
    frame.method = Demangle(info.dli_sname);
  } else {
    // Counting from the module's load base keeps the number independent of where it was loaded:
    // base 0x7000 and address 0x7123 give "+0x123".
    auto offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_fbase);
    frame.method = fmt::format("+{:#x}", offset);
  }
  frame.in_project = InProject(frame.method, projects);
  return frame;
}

}  // namespace

std::string Demangle(std::string_view symbol) {
  std::string name(symbol);
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> readable(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
  return status == 0 && readable ? std::string(readable.get()) : name;
}

bool InProject(std::string_view method, const std::vector<std::string>& projects) {
  for (const std::string& pattern : projects) {
    if (pattern.ends_with("**")) {
      if (method.starts_with(std::string_view(pattern).substr(0, pattern.size() - 2))) return true;
      continue;
    }
    if (method == pattern) return true;
    if (method.starts_with(pattern)) {
      std::string_view rest = method.substr(pattern.size());
      // The boundary check lets "app::net" match "app::net::Dial" and "app::net(int)" but not
      // "app::network".
      if (rest.starts_with("::") || rest.starts_with("(")) return true;
    }
  }
  return false;
}

// Inlining would remove this function's own frame, and skipping index 0 would then drop the
// caller.
[[gnu::noinline]] std::vector<StackFrame> CaptureStack(const void* start,
                                                       const std::vector<std::string>& projects) {
  void* addresses[kMaxStackFrames];
  int count = backtrace(addresses, kMaxStackFrames);
  int first = count > 1 ? 1 : count;  // leave out CaptureStack itself
  for (int i = 0; start != nullptr && i < count; ++i) {
    if (addresses[i] == start) {
      first = i;
      break;
    }
  }
  std::vector<StackFrame> frames;
  for (int i = first; i < count; ++i) frames.push_back(DescribeAddress(addresses[i], projects));
  return frames;
}

}  // namespace vantlib::crash
