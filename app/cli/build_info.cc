/*
 * Finds the commit id by a linear search; duplicates after the first match are ignored.
 */
#include "app/cli/build_info.h"

namespace corvanta::cli {

CommitHash ExtractCommitHash(const std::vector<BuildInfoEntry>& entries) {
  for (const auto& entry : entries) {
    if (entry.key == "vcs.revision") return {entry.value, true};
  }
  return {};
}

}  // namespace corvanta::cli
