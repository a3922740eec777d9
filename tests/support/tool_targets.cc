#include "tests/support/tool_targets.h"

#include <cstdio>

#include "app/start_targets_testworld.h"

namespace corvanta::testing {

std::string TargetsEntry(const TempDir& dir, const std::string& name, const nlohmann::json& targets) {
  // Renamed into place: a program starting meanwhile reads the old file or the new one whole.
  const std::string written = dir.WriteFile(name + ".new", targets.dump(2));
  std::rename(written.c_str(), dir.Path(name).c_str());
  return std::string(kTestWorldTargetsVariable) + "=" + dir.Path(name);
}

nlohmann::json ReportTargets(int port) {
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  return {{"notify_endpoint", base + "/"}, {"sessions_endpoint", base + "/sessions"}};
}

}  // namespace corvanta::testing
