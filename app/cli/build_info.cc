#include "app/cli/build_info.h"

namespace corvanta::cli {

CommitHash ExtractCommitHash(const std::vector<BuildSetting>& settings) {
  for (const auto& setting : settings) {
    if (setting.key == "vcs.revision") return {setting.value, true};
  }
  return {};
}

}  // namespace corvanta::cli
