/*
 * Asks sw_vers for the version and falls back to plain "macOS" when that fails within its
 * one-second limit.
 */
#include <chrono>

#include "app/diagnose/os_version.h"
#include "vantlib/command/execute.h"

namespace corvanta::diagnose {

std::string OsVersion() {
  vantlib::Expected<std::string> version =
      vantlib::command::ExecuteWithTimeout(std::chrono::seconds(1), "sw_vers", {"-productVersion"});
  if (version.err) return "macOS";
  return "macOS " + version.value;
}

}  // namespace corvanta::diagnose
