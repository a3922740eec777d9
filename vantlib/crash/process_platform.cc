#include "vantlib/crash/process_platform.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

namespace vantlib::crash {

Expected<std::string> ResolveExecutablePath(const std::string& started, const std::string& working_dir) {
  const Expected<std::string> none{"", Error::New("cannot find executable path")};
  if (started.empty()) return none;
  std::string path = started;
  if (path.front() != '/') {
    if (working_dir.empty()) return none;
    path = working_dir + "/" + path;
  }
  // The monitor is started from this path: a link changed in the meantime must not pick another program.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (resolved == nullptr) return none;
  struct stat info {};
  if (::stat(resolved.get(), &info) != 0 || !S_ISREG(info.st_mode)) return none;
  return {resolved.get(), Error()};
}

}  // namespace vantlib::crash
