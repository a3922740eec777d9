#pragma once

#include <string>
#include <vector>

namespace corvanta::cli {

// One key/value setting that the build recorded about itself.
struct BuildSetting {
  std::string key;
  std::string value;
};

// The settings recorded at build time; "vcs.revision" holds the full commit id when the
// source tree had one.
const std::vector<BuildSetting>& BuildSettings();

}  // namespace corvanta::cli

namespace corvanta::cli {

// The value of the first build setting whose key is exactly "vcs.revision", and whether
// there was one.
struct CommitHash {
  std::string value;
  bool found = false;
};
CommitHash ExtractCommitHash(const std::vector<BuildSetting>& settings = BuildSettings());

}  // namespace corvanta::cli
