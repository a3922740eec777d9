// The test-world build aims where the targets file that a test names says; a file it cannot
// use stops it at once, before it starts anything, and nothing in that file can make it wait.
// The shipped build has no way to be aimed elsewhere at run time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/start_targets_testworld.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "vantlib/base/text_forms.h"

namespace corvanta::testing {
namespace {

TEST(TestWorldTargetsTest, TheShippedBuildHasNoWayToBeRedirected) {
  // The code that reads the variable names it; the shipped build does not hold the name at all.
  auto holds_name = [](const std::string& program) {
    return ReadFileText(program).find(kTestWorldTargetsVariable) != std::string::npos;
  };
  EXPECT_TRUE(holds_name(CORVANTA_TESTWORLD_TOOL));
  EXPECT_FALSE(holds_name(CORVANTA_TOOL));
}

TEST(TestWorldTargetsTest, AFileThatCannotBeUsedStopsTheBuildAtOnce) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  const std::vector<std::string> nineteen(19, "https://127.0.0.2:1/");
  struct Case {
    std::string path;
    std::string reason;
  } cases[] = {
      {dir.Path("missing.json"), "no such file or directory"},
      {dir.Path("fifo"), "not a regular file"},  // nobody writes to it
      {"/dev/zero", "not a regular file"},
      {dir.WriteFile("large.json", std::string(kMaxTestWorldTargetsBytes + 1, ' ')),
       "larger than " + std::to_string(kMaxTestWorldTargetsBytes) + " bytes"},
      {dir.WriteFile("text.json", "public_resolver = 127.0.0.1"), "not a JSON object"},
      {dir.WriteFile("list.json", "[]"), "not a JSON object"},
      {dir.WriteFile("number.json", R"({"public_resolver": 53})"), "\"public_resolver\" is not a string"},
      {dir.WriteFile("nineteen.json", nlohmann::json{{"connectivity_urls", nineteen}}.dump()),
       "\"connectivity_urls\" is not a list of 20 strings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ChildOptions options;
    options.args = {"version"};
    options.env = EnvironWith({{kTestWorldTargetsVariable, c.path}});
    options.time_limit = std::chrono::seconds(30);
    ChildResult result = RunChild(CORVANTA_TESTWORLD_TOOL, options);
    EXPECT_TRUE(result.exited_with(2)) << result.exit_code << " " << result.signal;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, std::string(kTestWorldTargetsVariable) + "=" + vantlib::text::Quote(c.path) + ": " +
                              c.reason + "\n");
  }
}

}  // namespace
}  // namespace corvanta::testing
