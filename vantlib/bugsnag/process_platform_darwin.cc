/*
 * Finds the running executable and its command line through the macOS dyld and crt interfaces, so
 * that the program can be started again.
 */
#include <crt_externs.h>
#include <mach-o/dyld.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "vantlib/bugsnag/process_platform.h"

namespace vantlib::bugsnag {

ExecutablePathResult ExecutablePath() {
  uint32_t size = 0;
  // With a size of 0 the call fails but stores the needed buffer size, which the second call then
  // uses.
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buffer(size + 1, '\0');
  if (size == 0 || _NSGetExecutablePath(buffer.data(), &size) != 0) {
    return {"", Error::New("cannot find executable path")};
  }
  std::string path(buffer.data());
  if (!path.empty() && path.front() != '/') {
    // A relative start path is relative to the working directory the program started in.
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return {"", Error::New("cannot find executable path")};
    // For example "./tool" started in /work gives "/work/./tool": absolute, but neither normalised
    // nor resolved through symbolic links.
    path = std::string(cwd) + "/" + path;
  }
  struct stat info {};
  // A path that no longer names a regular file, for example after the binary was deleted, counts
  // as an error.
  if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return {"", Error::New("cannot find executable path")};
  }
  return {path, Error()};
}

std::vector<std::string> ProgramArguments() {
  int argc = *_NSGetArgc();
  char** argv = *_NSGetArgv();
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace vantlib::bugsnag
