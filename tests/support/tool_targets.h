#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/temp_dir.h"

// What a program of the test-world build that a test starts aims at: the test writes its
// targets (keys named as in the build settings) to a file, and the environment entry names
// it (app/start_targets_testworld.h). Keys left out keep the build's values.
namespace corvanta::testing {

// Writes `targets` to `name` in `dir`; the environment entry that names the file.
std::string TargetsEntry(const TempDir& dir, const std::string& name, const nlohmann::json& targets);

// The reporting endpoints of a collector on 127.0.0.1:`port`.
nlohmann::json ReportTargets(int port);

}  // namespace corvanta::testing
