#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/build_info.h"
#include "app/cli/command.h"
#include "vantlib/base/error.h"

// The tool's command tree: the root, `diagnose` and `version`, and the process entry's steps
// around it.
namespace corvanta::cli {

inline constexpr std::string_view kToolName = "CorvantaSupport";
inline constexpr std::string_view kRootDescription = "Corvanta Support";
inline constexpr std::string_view kDefaultOutputFile = "corvanta_diagnose_result.log";

// What the commands do, supplied by the entry (and replaced in tests).
struct Actions {
  // The `diagnose` run operation, given the value of its output flag.
  std::function<vantlib::Error(const std::string& output_file)> diagnose;
};

// The version line: "<description> v<version> (build <revision>)\n", or without the build
// part when the build recorded no revision.
std::string VersionLine(std::string_view description, std::string_view version, const CommitHash& revision);

// Parses argv (argv[0] is the invocation path) and runs the selected command. A returned
// error is echoed on `io.err` with a line break; the result is the exit status (0 or 1).
int Run(const std::vector<std::string>& argv, const Actions& actions, Io io);

// "Corvanta Support Tool v<version>" in cyan through the console printer.
void PrintBanner();

}  // namespace corvanta::cli
