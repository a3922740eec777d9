// Why a step failed: with the log threshold at debug, each failure of the diagnosis writes a
// debug line naming the step, the phase and the cause. One fault of the test world per row,
// the whole run in this process; then the tool itself, whose output without the variable
// (or with a value it ignores) stays exactly what it was, and which never shows a secret.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/build_settings.h"
#include "app/diagnose/diagnose.h"
#include "tests/support/captured_log.h"
#include "tests/support/in_process_diagnosis.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_world.h"
#include "tests/support/tinyproxy.h"
#include "tests/support/transcript.h"
#include "vantlib/log/logger.h"

namespace corvanta {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::DnsMode;
using testing::Scenario;
using testing::TestWorld;
using testing::TracerouteMode;
namespace endpoint = testing::endpoint;

constexpr int kFaultyUrl = 4;
constexpr auto kRowLimit = 240s;

// What one debug line must say: its fields, each value matched whole by a pattern.
using Fields = std::map<std::string, std::string>;
// The debug lines of a run, in order, in a world that aims at `targets`.
using Lines = std::function<std::vector<Fields>(const diagnose::RunTargets& targets)>;

// Lines that name nothing of the world.
Lines Fixed(std::vector<Fields> lines) {
  return [lines](const diagnose::RunTargets&) { return lines; };
}

struct Row {
  std::string name;
  Scenario scenario{};
  diagnose::DiagnoseTimings timings{};
  Lines lines = Fixed({});
};

std::string Literal(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.()\[\]|*+?{}^$\\])"), R"(\$&)");
}

// The three attempts at `url`, each failing the same way.
std::vector<Fields> Attempts(Fields fields, const std::string& step, const std::string& url) {
  std::vector<Fields> lines;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    Fields line = fields;
    line["step"] = step;
    line["url"] = Literal(url);
    line["attempt"] = std::to_string(attempt) + " of 3";
    line["message"] = "attempt failed";
    lines.push_back(line);
  }
  return lines;
}

// At the faulty service URL.
Lines ThreeAttempts(Fields fields) {
  return [fields](const diagnose::RunTargets& targets) {
    return Attempts(fields, "url", targets.connectivity_urls.at(kFaultyUrl - 1));
  };
}

// At the pinned site.
Lines PinnedAttempts(Fields fields) {
  return [fields](const diagnose::RunTargets& targets) {
    return Attempts(fields, "certificate", targets.certificate_test_url);
  };
}

Scenario Faulty(auto change) {
  Scenario scenario;
  change(scenario);
  return scenario;
}

class CauseLinesE2E : public ::testing::Test {
 protected:
  // The debug lines of a run of `row`'s world at `level`; the world's targets in `targets`.
  std::vector<json> DebugLines(const Row& row, vantlib::log::Level level,
                               diagnose::RunTargets* targets = nullptr) {
    TestWorld world(row.scenario);
    EXPECT_EQ(world.failure(), "");
    if (targets) *targets = world.targets();
    testing::ScopedEnv path("PATH", world.tool_path());
    diagnose::DiagnoseTimings timings = row.timings;
    timings.probe.retry_wait = 50ms;
    testing::CapturedLog log;
    vantlib::log::SetThreshold(level);
    [[maybe_unused]] vantlib::Error err = testing::RunDiagnosisInProcess(world, work_.Path("diagnose.log"),
                                                                         work_.Path("stdout"), timings, kRowLimit);
    vantlib::log::SetThreshold(vantlib::log::Level::kInfo);
    std::vector<json> lines;
    for (const json& line : log.Lines()) {
      // The lines of what failed; those of passing steps and attempts say how they went.
      if (line["level"] == "debug" && line.contains("step") && line.value("result", "") != "passed") {
        lines.push_back(line);
      }
    }
    return lines;
  }

  testing::TempDir work_;
};

TEST_F(CauseLinesE2E, EachFaultNamesItsPhaseAndCause) {
  const std::string host = "127.0.0.5";  // of the faulty URL
  const std::vector<Row> rows = {
      {.name = "refused port",
       .scenario = Faulty([](Scenario& s) { s.service_sockets[kFaultyUrl] = "refusing"; }),
       .lines = ThreeAttempts({{"phase", "connect"}, {"cause", "connection refused"}})},
      {.name = "expired certificate",
       .scenario = Faulty([](Scenario& s) { s.service_chains[kFaultyUrl] = "expired"; }),
       .lines = ThreeAttempts({{"phase", "certificate verification"},
                               {"cause", "certificate expired"},
                               {"reason", "certificate has expired"}})},
      {.name = "certificate for another host",
       .scenario = Faulty([](Scenario& s) { s.service_chains[kFaultyUrl] = "wronghost"; }),
       .lines = ThreeAttempts({{"phase", "certificate verification"},
                               {"cause", "host mismatch"},
                               {"host", Literal(host)},
                               {"names", ".+"}})},
      // A chain no trust anchor vouches for (as a TLS-inspecting proxy's): the authority it names.
      {.name = "certificate of an untrusted root",
       .scenario = Faulty([](Scenario& s) { s.service_chains[kFaultyUrl] = "untrusted"; }),
       .lines = ThreeAttempts({{"phase", "certificate verification"},
                               {"cause", "certificate not trusted"},
                               {"issuer", Literal("CN=Untrusted Root,O=Untrusted,C=US")}})},
      {.name = "connection closed without an answer",
       .scenario = Faulty([](Scenario& s) {
         s.services[kFaultyUrl] = json{{"close", true}};
       }),
       .lines = ThreeAttempts({{"phase", "response"}, {"cause", "connection closed without an answer"}})},
      {.name = "URL that never answers",
       .scenario = Faulty([](Scenario& s) { s.services[kFaultyUrl] = endpoint::Stall(); }),
       .timings =
           [] {
             diagnose::DiagnoseTimings t;
             t.probe.attempt_limit = 1s;
             return t;
           }(),
       .lines = ThreeAttempts({{"phase", "response"}, {"cause", "timed out after 1s"}, {"limit", "1s"}})},
      {.name = "bytes that are not TLS",
       .scenario = Faulty([](Scenario& s) { s.service_garbage[kFaultyUrl] = "HTTP/1.0 400 Bad\r\n\r\n"; }),
       .lines = ThreeAttempts({{"phase", "TLS handshake"}, {"cause", "TLS handshake failed"}, {"reason", ".+"}})},
      {.name = "redirect to 90 KiB with credentials that does not parse",
       .scenario = Faulty([](Scenario& s) {
         s.services[kFaultyUrl] =
             endpoint::Redirect("https://cdnuser:CDNPASSWORD@bad host/" + std::string(90 * 1024, 'p') +
                                "?X-Amz-Signature=SIGNATURE0123&token=TOKEN0123");
       }),
       .lines = ThreeAttempts(
           {{"phase", "request"},
            {"cause", R"(parse "https://\[REDACTED\]@bad host/p{228}\[\.\.\. \d+ bytes left out \.\.\.\])"
                      R"(p{212}\?X-Amz-Signature=\[REDACTED\]&token=\[REDACTED\]": bad hostname)"}})},
      {.name = "silent resolver",
       .scenario = Faulty([](Scenario& s) { s.dns = DnsMode::kSilent; }),
       .lines =
           [](const diagnose::RunTargets& targets) {
             return std::vector<Fields>{{{"step", "dns"},
                                         {"resolver", Literal(targets.public_resolver)},
                                         {"name", Literal(targets.dns_probe_name)},
                                         {"cause", R"(timed out after \d+s)"}}};
           }},
      {.name = "NXDOMAIN",
       .scenario = Faulty([](Scenario& s) { s.dns = DnsMode::kNxdomain; }),
       .lines = Fixed({{{"step", "dns"}, {"phase", "name lookup"}, {"cause", "NXDOMAIN"}}})},
      {.name = "SERVFAIL",
       .scenario = Faulty([](Scenario& s) { s.dns = DnsMode::kServfail; }),
       .lines = Fixed({{{"step", "dns"}, {"cause", "SERVFAIL"}}})},
      {.name = "closed resolver port",
       .scenario = Faulty([](Scenario& s) { s.dns = DnsMode::kClosed; }),
       .lines = Fixed({{{"step", "dns"}, {"phase", "name lookup"}, {"cause", "connection refused"}}})},
      {.name = "traceroute failing",
       .scenario = Faulty([](Scenario& s) { s.traceroute = TracerouteMode::kFailing; }),
       .lines = Fixed({{{"step", "traceroute"},
                        {"cause", "exit status 2"},
                        {"output_tail", R"([\s\S]*Cannot handle "host" cmdline arg[\s\S]*)"}}})},
      {.name = "pinned site without the pinned key",
       .scenario = Faulty([](Scenario& s) { s.site_chain = "other"; }),
       .lines = PinnedAttempts({{"phase", "certificate verification"},
                                {"cause", "no certificate of the chain matched a pin"},
                                {"reason", "cert does not match pinned fingerprint; issuer: .+; subject: .+"},
                                {"pins", R"(\[[0-9a-f]{64}\])"}})},
      {.name = "pinned site with an expired certificate",
       .scenario = Faulty([](Scenario& s) { s.site_chain = "expired"; }),
       .lines = PinnedAttempts({{"phase", "certificate verification"}, {"cause", "certificate expired"}})},
      {.name = "fingerprint list refused",
       .scenario = Faulty([](Scenario& s) { s.cdn_socket = "refusing"; }),
       .lines =
           [](const diagnose::RunTargets& targets) {
             return std::vector<Fields>{{{"step", "fingerprints"},
                                         {"url", Literal(targets.fingerprints_url)},
                                         {"phase", "connect"},
                                         {"cause", "connection refused"}}};
           }},
      {.name = "fingerprint list missing",
       .scenario = Faulty([](Scenario& s) { s.fingerprints = endpoint::Respond(404, "gone\n"); }),
       .lines = Fixed({{{"step", "fingerprints"}, {"phase", "HTTP status"}, {"cause", "status 404 Not Found"}}})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    diagnose::RunTargets targets;
    std::vector<json> lines = DebugLines(row, vantlib::log::Level::kDebug, &targets);
    const std::vector<Fields> expected = row.lines(targets);
    EXPECT_EQ(lines.size(), expected.size()) << json(lines).dump(1);
    for (size_t i = 0; i < std::min(lines.size(), expected.size()); ++i) {
      EXPECT_TRUE(lines[i].contains("time")) << lines[i];
      EXPECT_TRUE(lines[i].contains("elapsed") || lines[i]["step"] == "traceroute") << lines[i];
      for (const auto& [key, pattern] : expected[i]) {
        if (!lines[i].contains(key) || !lines[i][key].is_string()) {
          ADD_FAILURE() << key << " in " << lines[i];
          continue;
        }
        EXPECT_TRUE(std::regex_match(lines[i][key].get<std::string>(), std::regex(pattern)))
            << key << ": " << lines[i][key] << " does not match " << pattern;
      }
    }
  }
}

// At the default threshold the same faults write no debug line at all.
TEST_F(CauseLinesE2E, NothingBelowInfoByDefault) {
  Row row{.name = "refused port",
          .scenario = Faulty([](Scenario& s) { s.service_sockets[kFaultyUrl] = "refusing"; })};
  EXPECT_THAT(DebugLines(row, vantlib::log::Level::kInfo), ::testing::IsEmpty());
}

// Lines of `text` that are not debug lines, with their times masked.
std::string WithoutDebugLines(const std::string& text) {
  std::istringstream in(text);
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("{\"level\":\"debug\"", 0) != 0) kept += line + "\n";
  }
  return testing::MaskLogTimes(kept);
}

// The tool itself: without the variable, with it empty or with a value it does not know, the
// transcript and the log are the same; standard error gains one warning for the unknown value
// and only debug lines at debug.
TEST_F(CauseLinesE2E, TheVariableAddsLinesAndChangesNothingElse) {
  TestWorld world(Faulty([](Scenario& s) { s.dns = DnsMode::kNxdomain; }));
  ASSERT_EQ(world.failure(), "");
  struct Run {
    testing::ExitInfo exit;
    std::string log;
  };
  auto run = [&](const std::vector<std::string>& env) {
    testing::TempDir dir;
    Run r{testing::RunTool(world, {"diagnose"}, dir.path(), env), ""};
    r.log = testing::ReadFileText(dir.Path("corvanta_diagnose_result.log"));
    return r;
  };
  Run plain = run({});
  ASSERT_EQ(plain.exit.exit_code, 1) << plain.exit.err;
  EXPECT_EQ(plain.log, testing::transcript::Heading() + testing::transcript::DnsFailed() +
                           testing::transcript::FailureTail());
  EXPECT_EQ(plain.exit.err.find("\"debug\""), std::string::npos);

  const std::string warning =
      "{\"level\":\"warn\",\"time\":\"<time>\",\"message\":\"ignoring "
      "CORVANTA_LOG_LEVEL=\\\"verbose\\\\x1b[31m\\\": "
      "not one of trace, debug, info, warn, error; the level stays info\"}\n";
  struct Case {
    std::string value;
    std::string err_without_debug;
    bool debug_lines;
  } cases[] = {
      {"", testing::MaskLogTimes(plain.exit.err), false},
      {"INFO", testing::MaskLogTimes(plain.exit.err), false},
      {"verbose\x1b[31m", warning + testing::MaskLogTimes(plain.exit.err), false},
      {"Debug", testing::MaskLogTimes(plain.exit.err), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Run r = run({"CORVANTA_LOG_LEVEL=" + c.value});
    EXPECT_EQ(r.exit.exit_code, 1);
    EXPECT_EQ(r.exit.out, plain.exit.out);
    EXPECT_EQ(r.log, plain.log);
    EXPECT_EQ(WithoutDebugLines(r.exit.err), c.err_without_debug);
    EXPECT_EQ(r.exit.err.find("\"step\":\"dns\"") != std::string::npos, c.debug_lines) << r.exit.err;
  }
}

// At trace level, with a proxy refusing the credentials it is given, the lines tell the proxy's
// answer; neither the password, nor the user name, nor the API key shows anywhere.
TEST_F(CauseLinesE2E, SecretsShowAtNoLevel) {
  testing::Tinyproxy proxy(testing::Tinyproxy::Login{"alice", "Right-Pw"});
  ASSERT_EQ(proxy.error(), "");
  const std::string setting = "http://alice:Wr%6Fng-Pw@127.0.0.1:" + std::to_string(proxy.port());
  Scenario proxied;
  proxied.proxied_names = true;  // so that the CDN is reached through the proxy
  TestWorld world(proxied);
  ASSERT_EQ(world.failure(), "");
  testing::TempDir dir;
  testing::ExitInfo run = testing::RunTool(
      world, {"diagnose"}, dir.path(),
      {"CORVANTA_LOG_LEVEL=trace", "https_proxy=" + setting, "HTTPS_PROXY=" + setting, "no_proxy=", "NO_PROXY="});
  std::string log = testing::ReadFileText(dir.Path("corvanta_diagnose_result.log"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, ::testing::HasSubstr(R"("step":"fingerprints")"));
  EXPECT_THAT(run.err, ::testing::HasSubstr(R"("phase":"proxy tunnel","cause":"proxy answered 401")")) << run.err;
  for (const std::string& secret : {std::string("Wr%6Fng-Pw"), std::string("Wrong-Pw"), std::string("alice"),
                                    std::string(Settings().bugsnag_api_key)}) {
    for (const std::string* shown : {&run.out, &run.err, &log}) {
      EXPECT_EQ(shown->find(secret), std::string::npos) << secret << " in " << *shown;
    }
  }
}

// A proxy's credentials are masked in the values of log lines, never in their keys or syntax:
// whatever the password, standard error carries the same lines as a run without it (the proxy
// is not used, so no line has a reason to name it), each one a JSON object with a level word.
TEST_F(CauseLinesE2E, ProxyCredentialsLeaveEveryLineValidJson) {
  TestWorld world(Faulty([](Scenario& s) { s.traceroute = TracerouteMode::kFailing; }));
  ASSERT_EQ(world.failure(), "");
  auto run = [&](const std::vector<std::string>& env) {
    testing::TempDir dir;
    std::vector<std::string> all = {"CORVANTA_LOG_LEVEL=debug", "no_proxy=*", "NO_PROXY=*"};
    all.insert(all.end(), env.begin(), env.end());
    return testing::RunTool(world, {"diagnose"}, dir.path(), all);
  };
  // Debug lines tell how long a step or its phases took; nothing else differs between two runs.
  auto comparable = [](const std::string& err) {
    static const std::regex elapsed(R"("elapsed":"[^"]*")");
    static const std::regex timings(R"("timings":\{[^}]*\})");
    std::string masked = std::regex_replace(testing::MaskLogTimes(err), elapsed, R"("elapsed":"<t>")");
    return std::regex_replace(masked, timings, R"("timings":<t>)");
  };
  testing::ExitInfo plain = run({});
  ASSERT_EQ(plain.exit_code, 1) << plain.err;
  ASSERT_THAT(plain.err, ::testing::HasSubstr(R"({"level":"warn","category":)")) << plain.err;

  std::string large;
  while (large.size() < 8 * 1024) large += "8KiB-secret-" + std::to_string(large.size()) + ";";
  const std::string passwords[] = {"t", "level", "\"", "\\", "\",\"", "\x01", large};
  for (const std::string& password : passwords) {
    SCOPED_TRACE(password.substr(0, 16));
    const std::string setting = "http://e:" + password + "@127.0.0.1:9";
    testing::ExitInfo r = run({"https_proxy=" + setting, "HTTPS_PROXY=" + setting});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(comparable(r.err), comparable(plain.err));
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("{")) continue;  // the command's error and usage
      json parsed = json::parse(line, nullptr, false);
      ASSERT_TRUE(parsed.is_object()) << line;
      EXPECT_TRUE(vantlib::log::ParseLevel(parsed.value("level", "")).has_value()) << line;
    }
  }
}

}  // namespace
}  // namespace corvanta
