#pragma once

// The operating-system and architecture tokens of the target this code is compiled for
// ("darwin" or "linux"; "amd64" or "arm64"). They come from the compiler's target, not from
// the machine that runs the build, so each half of a universal macOS binary names its own
// architecture.
namespace vantlib {

#if defined(__APPLE__)
inline constexpr char kOsToken[] = "darwin";
#elif defined(__linux__)
inline constexpr char kOsToken[] = "linux";
#else
#error "unsupported operating system"
#endif

#if defined(__aarch64__) || defined(__arm64__)
inline constexpr char kArchToken[] = "arm64";
#elif defined(__x86_64__)
inline constexpr char kArchToken[] = "amd64";
#else
#error "unsupported processor architecture"
#endif

}  // namespace vantlib
