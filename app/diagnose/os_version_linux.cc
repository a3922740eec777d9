/*
 * Builds the version text from /etc/os-release and uname; if either cannot be read, the text gets
 * less specific.
 */
#include <sys/utsname.h>

#include "app/diagnose/os_version.h"
#include "vantlib/file/file.h"

namespace corvanta::diagnose {
namespace {

constexpr size_t kOsReleaseLimit = 64 * 1024;

}  // namespace

std::string OsVersion() {
  vantlib::Expected<std::string> release = vantlib::file::ReadSmallFile("/etc/os-release", kOsReleaseLimit);
  std::string name = release.err ? "" : OsReleaseName(release.value);
  // Covers an unreadable file as well as an absent or empty PRETTY_NAME.
  if (name.empty()) name = "Linux";
  utsname system{};
  if (::uname(&system) == 0) name += std::string(", kernel ") + system.release;
  return name;
}

}  // namespace corvanta::diagnose
