// The built tool, run as a user would: banner, help, version and exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "app/build_settings.h"
#include "tests/support/child_process.h"
#include "tests/support/dead_listener.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_targets.h"

namespace corvanta {
namespace {

using testing::ChildOptions;
using testing::ChildResult;
using testing::EnvironWith;
using testing::RunChild;

// Starts the built tool as a child process and compares its output, whole or in part, with fixed
// text. The tests pass their arguments through RunTool, which adds the program name, the time
// limit and the targets file before RunChild does the work. Where the banner is expected, its text
// comes from Banner(), which reads the version from Settings(), so a new version number needs no
// edit here.
std::string Banner() { return "Corvanta Support Tool v" + std::string(Settings().product_version) + "\n"; }

// The test-world build: its crash monitor sends a start-up session, here to a port of this
// test's that refuses it.
ChildResult RunTool(std::vector<std::string> args, ChildOptions options = {}) {
  options.args = std::move(args);
  // Help and error texts repeat this name, so a fixed one keeps the expected texts free of the
  // path the tool was built at.
  if (!options.argv0) options.argv0 = "./CorvantaSupport";
  options.time_limit = std::chrono::seconds(30);
  // The listener and the directory are locals so that both outlast the run: RunChild returns its
  // result before they are destroyed.
  testing::DeadListener refusing(testing::DeadListener::Kind::kRefusing);
  testing::TempDir dir;
  // A caller's own environment is kept and the targets entry is appended to it; without one, the
  // entry still needs a list to go into.
  if (!options.env) options.env = EnvironWith({});
  options.env->push_back(testing::TargetsEntry(dir, "targets.json", testing::ReportTargets(refusing.port())));
  return RunChild(CORVANTA_TESTWORLD_TOOL, options);
}

TEST(CliEndToEnd, HelpWithoutColourOnAPipe) {
  ChildOptions options;
  // Both variables allow colour here, so the pipe alone must keep the escape codes out.
  options.env = EnvironWith({{"NO_COLOR", std::nullopt}, {"TERM", "xterm-256color"}});
  ChildResult result = RunTool({}, options);
  EXPECT_TRUE(result.exited_with(0));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, Banner() +
                            "Corvanta Support\n"
                            "\n"
                            "Usage:\n"
                            "  ./CorvantaSupport [command]\n"
                            "\n"
                            "Available Commands:\n"
                            "  diagnose    Test connectivity to Corvanta services\n"
                            "  help        Help about any command\n"
                            "  version     Show application version\n"
                            "\n"
                            "Flags:\n"
                            "  -h, --help   help for ./CorvantaSupport\n"
                            "\n"
                            "Use \"./CorvantaSupport [command] --help\" for more information about a command.\n");
}

TEST(CliEndToEnd, BannerColourFollowsTerminalAndEnvironment) {
  // The banner ends with its line break, so the reset code opens the next line instead of closing
  // the first.
  const std::string colored = "\x1b[36m" + Banner() + "\x1b[0m";
  struct Case {
    std::optional<std::string> no_color;
    std::string term;
    bool terminal;
    bool want_colour;
  } cases[] = {
      {.no_color = std::nullopt, .term = "xterm", .terminal = true, .want_colour = true},
      // NO_COLOR set but empty does not count.
      {.no_color = "", .term = "xterm", .terminal = true, .want_colour = true},
      {.no_color = "1", .term = "xterm", .terminal = true, .want_colour = false},
      {.no_color = std::nullopt, .term = "dumb", .terminal = true, .want_colour = false},
      {.no_color = std::nullopt, .term = "xterm", .terminal = false, .want_colour = false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "NO_COLOR=" << c.no_color.value_or("(unset)") << " TERM=" << c.term
                                      << " terminal=" << c.terminal);
    ChildOptions options;
    options.env = EnvironWith({{"NO_COLOR", c.no_color}, {"TERM", c.term}});
    options.stdout_terminal = c.terminal;
    ChildResult result = RunTool({"version"}, options);
    EXPECT_TRUE(result.exited_with(0));
    // A search back from position 0 can match only there, so this tests the prefix; the next check
    // looks at the whole output, version line included.
    EXPECT_EQ(result.out.rfind(c.want_colour ? colored : Banner(), 0), 0u) << result.out;
    EXPECT_EQ(result.out.find('\x1b') != std::string::npos, c.want_colour);
  }
}

TEST(CliEndToEnd, VersionLineCarriesTheFullRevision) {
  ChildResult result = RunTool({"version", "ignored", "words"});
  EXPECT_TRUE(result.exited_with(0));
  EXPECT_EQ(result.err, "");
  // regex_match must cover all that follows the banner, so the two extra words may leave no trace.
  // The revision is 40 hex digits, not a short form.
  std::regex line("Corvanta Support v" + std::string(Settings().product_version) +
                  R"( \(build [0-9a-f]{40}(-modified)?\)\n)");
  ASSERT_EQ(result.out.rfind(Banner(), 0), 0u);
  EXPECT_TRUE(std::regex_match(result.out.substr(Banner().size()), line)) << result.out;
}

TEST(CliEndToEnd, BadCommandLinesExitWithOne) {
  testing::TempDir cwd;
  ChildOptions options;
  options.cwd = cwd.path();
  struct Case {
    std::vector<std::string> args;
    // Compared as a prefix, because a usage text may follow it.
    std::string err_start;
    // An unknown help topic still ends with 0, though its message goes to standard error.
    int status;
  } cases[] = {
      {{"xyz"},
       "Error: unknown command \"xyz\" for \"./CorvantaSupport\"\nRun './CorvantaSupport --help' for usage.\n",
       1},
      {{"diagnose", "extra"}, "Error: accepts 0 arg(s), received 1\nUsage:\n", 1},
      {{"diagnose", "-o"}, "Error: flag needs an argument: 'o' in -o\nUsage:\n", 1},
      {{"--x"}, "Error: unknown flag: --x\nUsage:\n", 1},
      {{"help", "nope"}, "Unknown help topic [`nope`]\nUsage:\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ChildResult result = RunTool(c.args, options);
    EXPECT_TRUE(result.exited_with(c.status)) << result.exit_code;
    EXPECT_EQ(result.out, Banner());
    EXPECT_EQ(result.err.rfind(c.err_start, 0), 0u) << result.err;
  }
  EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));  // no log file was opened
}

TEST(CliEndToEnd, RootNameStopsAtTheFirstBlank) {
  ChildOptions options;
  options.argv0 = "/opt/my tools/CorvantaSupport";
  // Cut at the blank, the name becomes /opt/my, so the usage line reads "/opt/my version [flags]"
  // with nothing left of "tools/CorvantaSupport".
  ChildResult result = RunTool({"help", "version"}, options);
  EXPECT_TRUE(result.exited_with(0));
  EXPECT_NE(result.out.find("\n  /opt/my version [flags]\n"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace corvanta
