// The debug lines that tell support what a run met besides its failures: the context it ran in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/build_settings.h"
#include "app/cli/build_info.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_world.h"
#include "vantlib/base/platform.h"

namespace corvanta {
namespace {

using nlohmann::json;
using testing::DnsMode;
using testing::Scenario;
using testing::TestWorld;

// The JSON lines of `err` whose message is `message`.
std::vector<json> LinesWithMessage(const std::string& err, const std::string& message) {
  std::vector<json> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    json parsed = json::parse(line, nullptr, false);
    if (parsed.is_object() && parsed.value("message", "") == message) lines.push_back(parsed);
  }
  return lines;
}

// Each run's context line, with the proxy of its environment as it may be shown (the password
// never), and the settings of the test-world build.
TEST(DebugLinesE2E, ContextLineOpensTheRun) {
  Scenario nxdomain;
  nxdomain.dns = DnsMode::kNxdomain;  // a run that ends at once: only its opening matters here
  TestWorld world(nxdomain);
  ASSERT_EQ(world.failure(), "");
  struct Case {
    std::string name;
    std::vector<std::string> env;
    std::string proxy;
    std::string proxy_variable;  // empty: no such field
    std::string no_proxy;
  } cases[] = {
      {"no proxy", {}, "direct", "", ""},
      {"proxy with a password, and hosts without it",
       {"https_proxy=http://alice:Pa55-w0rd@127.0.0.1:3128", "no_proxy=localhost, 10.0.0.0/8"},
       "http://127.0.0.1:3128",
       "https_proxy",
       "localhost, 10.0.0.0/8"},
      {"every proxy turned off", {"https_proxy=http://127.0.0.1:3128", "no_proxy=*"}, "direct", "", "*"},
      {"setting that cannot be used",
       {"ALL_PROXY=socks5://alice:Pa55-w0rd@proxy.test:99999"},
       "invalid proxy setting in ALL_PROXY: port out of range",
       "ALL_PROXY",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    std::vector<std::string> env = c.env;
    env.push_back("CORVANTA_LOG_LEVEL=debug");
    testing::ExitInfo run = testing::RunTool(world, {"diagnose"}, dir.path(), env);
    EXPECT_EQ(run.exit_code, 1);
    std::vector<json> lines = LinesWithMessage(run.err, "diagnosis context");
    ASSERT_EQ(lines.size(), 1u) << run.err;
    const json& line = lines[0];
    EXPECT_EQ(line["level"], "debug");
    EXPECT_EQ(line["version"], std::string(Settings().product_version));
    EXPECT_EQ(line["commit"], cli::ExtractCommitHash().value);
    EXPECT_EQ(line["os"], vantlib::kOsToken);
    EXPECT_THAT(line["os_version"].get<std::string>(), ::testing::Not(::testing::IsEmpty()));
    EXPECT_EQ(line["arch"], vantlib::kArchToken);
    EXPECT_EQ(line["proxy"], c.proxy);
    EXPECT_EQ(line.value("proxy_variable", ""), c.proxy_variable);
    EXPECT_EQ(line["no_proxy"], c.no_proxy);
    EXPECT_EQ(line["trust"], "ca_bundle " + std::string(Settings().ca_bundle));
    EXPECT_TRUE(std::regex_match(line["name_servers"].get<std::string>(), std::regex(R"(\[[^\]]*\])")))
        << line["name_servers"];
    EXPECT_EQ(run.err.find("Pa55-w0rd"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("alice"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace corvanta
