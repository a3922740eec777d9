// The debug lines that tell support what a run met besides its failures: the context it ran in,
// the name lookup's answer, and the road every HTTP attempt took, passing or failing.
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
#include "tests/support/tinyproxy.h"
#include "vantlib/base/platform.h"

namespace corvanta {
namespace {

using nlohmann::json;
using testing::DnsMode;
using testing::Scenario;
using testing::TestWorld;
namespace endpoint = testing::endpoint;

constexpr int kRefusing = 4;  // the service URL that refuses connections
constexpr int kMissing = 7;   // the one that answers 404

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
    EXPECT_EQ(line.value("level", ""), "debug");
    EXPECT_EQ(line.value("version", ""), std::string(Settings().product_version));
    EXPECT_EQ(line.value("commit", ""), cli::ExtractCommitHash().value);
    EXPECT_EQ(line.value("os", ""), vantlib::kOsToken);
    EXPECT_THAT(line.value("os_version", ""), ::testing::Not(::testing::IsEmpty()));
    EXPECT_EQ(line.value("arch", ""), vantlib::kArchToken);
    EXPECT_EQ(line.value("proxy", ""), c.proxy);
    EXPECT_EQ(line.value("proxy_variable", ""), c.proxy_variable);
    EXPECT_EQ(line.value("no_proxy", ""), c.no_proxy);
    EXPECT_EQ(line.value("trust", ""), "ca_bundle " + std::string(Settings().ca_bundle));
    EXPECT_TRUE(std::regex_match(line.value("name_servers", ""), std::regex(R"(\[[^\]]*\])"))) << line;
    EXPECT_EQ(run.err.find("Pa55-w0rd"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("alice"), std::string::npos) << run.err;
  }
}

// The JSON lines of `err` about an HTTP attempt (or the fingerprint download), in order.
std::vector<json> HttpLines(const std::string& err) {
  std::vector<json> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    json parsed = json::parse(line, nullptr, false);
    std::string step = parsed.is_object() ? parsed.value("step", "") : "";
    if (step == "fingerprints" || step == "certificate" || step == "url") lines.push_back(parsed);
  }
  return lines;
}

// "IP:port" of a URL of the test world, whose hosts are addresses.
std::string AddressOf(std::string_view url) {
  std::string rest(url.substr(url.find("://") + 3));
  return rest.substr(0, rest.find('/'));
}

// One line per attempt, passing or failing, with where it went, how and how long each phase
// took; directly, then through a proxy, which every request but the pinned site's takes (in a
// world that names its servers so that the tool takes one to them).
TEST(DebugLinesE2E, EveryAttemptTellsItsRoad) {
  testing::Tinyproxy proxy;
  ASSERT_EQ(proxy.error(), "");
  const std::regex phase_time(R"(\d+\.\d{3}ms)");
  for (bool through_proxy : {false, true}) {
    SCOPED_TRACE(through_proxy ? "through a proxy" : "direct");
    Scenario scenario;
    scenario.service_sockets[kRefusing] = "refusing";
    scenario.services[kMissing] = endpoint::Respond(404, "gone\n");
    scenario.proxied_names = through_proxy;
    TestWorld world(scenario);
    ASSERT_EQ(world.failure(), "");
    testing::TempDir dir;
    std::vector<std::string> env = {"CORVANTA_LOG_LEVEL=debug", "no_proxy=", "NO_PROXY="};
    if (through_proxy) env.push_back("https_proxy=" + proxy.url());
    testing::ExitInfo run = testing::RunTool(world, {"diagnose"}, dir.path(), env);
    EXPECT_EQ(run.exit_code, 1);

    // The fingerprint list, the pinned site, 18 URLs at once and two failing three times.
    const diagnose::RunTargets& targets = world.targets();
    std::vector<std::string> urls = {targets.fingerprints_url, targets.certificate_test_url};
    for (int n = 1; n <= static_cast<int>(kConnectivityUrlsCount); ++n) {
      int tries = n == kRefusing || n == kMissing ? 3 : 1;
      for (int k = 0; k < tries; ++k) urls.emplace_back(targets.connectivity_urls.at(n - 1));
    }
    std::vector<json> lines = HttpLines(run.err);
    ASSERT_EQ(lines.size(), urls.size()) << run.err;
    for (size_t i = 0; i < lines.size(); ++i) {
      const json& line = lines[i];
      SCOPED_TRACE(line.dump());
      EXPECT_EQ(line.value("url", ""), urls[i]);
      const bool pinned = line.value("step", "") == "certificate";
      const bool proxied = through_proxy && !pinned;
      EXPECT_EQ(line.value("route", ""), proxied ? proxy.url() : "direct");
      const bool refused = urls[i] == targets.connectivity_urls.at(kRefusing - 1);
      const bool missing = urls[i] == targets.connectivity_urls.at(kMissing - 1);
      EXPECT_EQ(line.value("result", ""), refused || missing ? "failed" : "passed");
      // A refused connect still names where it tried to go; a proxy is reached, and refuses the
      // tunnel it cannot open.
      EXPECT_EQ(line.value("address", ""), proxied ? AddressOf(proxy.url()) : AddressOf(urls[i]));
      if (refused) {
        EXPECT_FALSE(line.contains("status"));
        EXPECT_FALSE(line.contains("tls"));
        EXPECT_EQ(line.value("phase", ""), proxied ? "proxy tunnel" : "connect");
      } else {
        EXPECT_EQ(line.value("status", 0), missing ? 404 : 200);
        EXPECT_EQ(line.value("http", ""), "1.1");
        EXPECT_TRUE(std::regex_match(line.value("tls", ""), std::regex(R"(TLSv1\.[23])")));
        EXPECT_THAT(line.value("cipher", ""), ::testing::Not(::testing::IsEmpty()));
      }
      const json timings = line.value("timings", json());
      ASSERT_TRUE(timings.is_object());
      for (const char* phase : {"name_lookup", "connect", "tls", "first_byte", "total"}) {
        EXPECT_TRUE(std::regex_match(timings.value(phase, ""), phase_time)) << phase;
      }
    }

    std::vector<json> dns = LinesWithMessage(run.err, "DNS check passed");
    ASSERT_EQ(dns.size(), 1u) << run.err;
    EXPECT_EQ(dns[0].value("resolver", ""), targets.public_resolver);
    EXPECT_EQ(dns[0].value("answered_by", ""), targets.public_resolver);
    EXPECT_EQ(dns[0].value("addresses", ""), "[127.0.0.1]");
    EXPECT_TRUE(dns[0].contains("elapsed"));
  }
}

}  // namespace
}  // namespace corvanta
