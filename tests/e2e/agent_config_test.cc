// Whatever sits where the agent configuration belongs, every command of the test-world build
// still starts, and reports carry no agent identity, as when there is no configuration.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/build_settings.h"
#include "tests/support/bugsnag_collector.h"
#include "tests/support/child_process.h"
#include "tests/support/hostile_plists.h"
#include "tests/support/monitored_run.h"
#include "tests/support/temp_dir.h"

namespace corvanta::testing {
namespace {

using nlohmann::json;
using Plant = std::function<void(const std::string& path)>;

Plant Content(const std::string& content) {
  return [content](const std::string& path) {
    TempDir scratch;
    std::filesystem::copy_file(scratch.WriteFile("AgentConfig.plist", content), path);
  };
}

// The file `plant` makes, where the programs' targets put the configuration, for the life of
// the object.
class PlantedConfig {
 public:
  explicit PlantedConfig(const Plant& plant) : path_(dir_.Path("AgentConfig.plist")) { plant(path_); }
  const std::string& path() const { return path_; }

 private:
  TempDir dir_;
  std::string path_;
};

TEST(AgentConfigE2E, HostileFilesLeaveCommandsWorkingAndTheIdentityEmpty) {
  struct Case {
    const char* name;
    Plant plant;
    std::string agent_id;
  };
  const std::vector<Case> cases = {
      {"an ordinary configuration", Content("{ AgentID = agent-7; AccountKey = <*I42>; }"), "agent-7"},
      {"XML 200,000 levels deep", Content(NestedXmlPlist(200000)), ""},
      {"binary 50,000 levels deep", Content(NestedBinaryPlist(50000)), ""},
      {"binary 30,000 levels deep, within the size limit", Content(NestedBinaryPlist(30000)), ""},
      {"binary of a few hundred bytes using one object 2^30 times", Content(SharedBinaryPlist(30)), ""},
      {"a terabyte, all of it a hole",
       [](const std::string& path) {
         Content("")(path);
         ASSERT_EQ(truncate(path.c_str(), off_t{1} << 40), 0);
       },
       ""},
      {"a FIFO nobody writes to", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, ""},
      {"a link to an endless device",
       [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlantedConfig planted(c.plant);
    BugsnagCollector collector;
    const json targets = {{"agent_config_path", planted.path()}};

    ChildOptions version;
    version.args = {"version"};
    version.env = ReportingEnvironment(collector, targets);
    ChildResult shown = RunChild(CORVANTA_TESTWORLD_TOOL, version);
    EXPECT_TRUE(shown.exited_with(0)) << shown.exit_code << " " << shown.signal;
    EXPECT_NE(shown.out.find("Corvanta Support v" + std::string(Settings().product_version)), std::string::npos)
        << shown.out;
    EXPECT_EQ(shown.err, "");

    ChildOptions warn;
    warn.args = {"warn"};
    warn.env = ReportingEnvironment(collector, targets);
    ChildResult warned = RunChild(BUGSNAG_PROBE, warn);
    EXPECT_TRUE(warned.exited_with(0)) << warned.err;
    std::vector<json> events = ReportedEvents(collector);
    ASSERT_EQ(events.size(), 1u) << warned.err;
    EXPECT_EQ(events[0]["user"]["id"], c.agent_id);
    EXPECT_EQ(events[0]["metaData"]["User"]["account"], c.agent_id.empty() ? "" : "42");
  }
}

}  // namespace
}  // namespace corvanta::testing
