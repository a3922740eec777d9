#pragma once

#include <string>
#include <vector>

namespace corvanta::cli {

// One key/value fact that the build recorded about itself (not a build setting of the tool).
struct BuildInfoEntry {
  std::string key;
  std::string value;
};

// The facts recorded at build time; "vcs.revision" holds the full commit id when the
// source tree had one.
const std::vector<BuildInfoEntry>& RecordedBuildInfo();

}  // namespace corvanta::cli

namespace corvanta::cli {

// The value of the first entry whose key is exactly "vcs.revision", and whether
// there was one.
struct CommitHash {
  std::string value;
  bool found = false;
};
CommitHash ExtractCommitHash(const std::vector<BuildInfoEntry>& entries = RecordedBuildInfo());

}  // namespace corvanta::cli
