// The diagnosis run end to end: the test-world build against the local test world, compared
// line for line on standard output, standard error and the log file.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/build_settings.h"
#include "tests/support/bugsnag_collector.h"
#include "tests/support/spawned_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_world.h"
#include "tests/support/tinyproxy.h"
#include "tests/support/transcript.h"
#include "tests/support/watched_process.h"
#include "vantlib/base/bounded_text.h"
#include "vantlib/base/exec_pointers.h"
#include "vantlib/base/pipe.h"
#include "vantlib/base/platform.h"
#include "vantlib/base/text_forms.h"
#include "vantlib/bugsnag/event_bounds.h"
#include "vantlib/http/failure.h"
#include "vantlib/log/logger.h"

namespace corvanta {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using testing::DnsMode;
using testing::ExitInfo;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::Scenario;
using testing::TempDir;
using testing::TestWorld;
using testing::TracerouteMode;
namespace endpoint = testing::endpoint;
using namespace testing::transcript;

constexpr auto kRunLimit = 300s;
const std::string kBanner = Banner();
const std::string kLogName = "corvanta_diagnose_result.log";

// What the parser prints on standard error when the diagnosis returns `error`.
std::string CommandError(const std::string& error) {
  return "Error: " + error + "\nUsage:\n  " + std::string(CORVANTA_TESTWORLD_TOOL) +
         " diagnose [flags]\n\nFlags:\n"
         "  -h, --help            help for diagnose\n"
         "  -o, --output string   path to write diagnostic log results (default "
         "\"corvanta_diagnose_result.log\")\n\n" +
         error + "\n";
}

// ---- Masking what differs from machine to machine ----------------------------------------

// The real traceroute's timings vary; its lines keep their form.
std::string MaskRealTraceroute(const std::string& text) {
  static const std::regex times(R"(\d+\.\d+ ms)");
  return std::regex_replace(text, times, "<t> ms");
}

struct Outcome {
  ExitInfo run;
  std::string out;  // standard output, interfaces masked
  std::string log;  // the log file, interfaces masked
  std::string problem;
  diagnose::RunTargets targets;  // of the world it ran in
  std::string plain_http_url;    // of that world
};

// "HOST:PORT" of `url`, as the request log names a server.
std::string Authority(const std::string& url) {
  size_t from = url.find("://") + 3;
  return url.substr(from, url.find_first_of("/?#", from) - from);
}

Outcome Masked(ExitInfo run, const std::string& log_text) {
  Outcome outcome;
  outcome.out = MaskInterfaces(run.out, &outcome.problem);
  outcome.log = MaskInterfaces(log_text, &outcome.problem);
  outcome.run = std::move(run);
  return outcome;
}

class DiagnoseE2E : public ::testing::Test {
 protected:
  // Starts the world for `scenario` and runs `diagnose` to its end.
  Outcome Run(const Scenario& scenario, const std::vector<std::string>& args = {"diagnose"},
              const std::vector<std::string>& extra_env = {}) {
    return Run(scenario, nullptr, args, extra_env);
  }
  // The same, the reports going to `collector`.
  Outcome Run(const Scenario& scenario, const testing::BugsnagCollector* collector,
              const std::vector<std::string>& args = {"diagnose"},
              const std::vector<std::string>& extra_env = {}) {
    TestWorld world(scenario);
    EXPECT_EQ(world.failure(), "");
    if (collector) world.ReportTo(*collector);
    ExitInfo run = testing::RunTool(world, args, work_.path(), extra_env);
    requests_ = world.Requests();
    Outcome outcome = Masked(std::move(run), testing::ReadFileText(work_.Path(kLogName)));
    outcome.targets = world.targets();
    outcome.plain_http_url = world.PlainHttpUrl();
    return outcome;
  }

  bool RequestedPath(const std::string& text) const {
    for (const auto& r : requests_) {
      if (r.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // Checks a completed run whose transcript is `transcript` and whose result is failure;
  // `log_lines` are the log lines on standard error before the command's error.
  void ExpectFailedRun(const Outcome& o, const std::string& transcript, const std::string& log_lines = "") {
    EXPECT_EQ(o.run.exit_code, 1);
    EXPECT_EQ(o.out, kBanner + transcript);
    EXPECT_EQ(o.log, transcript);
    EXPECT_EQ(testing::MaskLogTimes(o.run.err), log_lines + CommandError("diagnose failed"));
    EXPECT_EQ(o.problem, "");
  }

  TempDir work_;
  std::vector<std::string> requests_;
};

TEST_F(DiagnoseE2E, AllTestsPassWithTheRealTraceroute) {
  Scenario scenario;
  scenario.traceroute = TracerouteMode::kReal;
  Outcome o = Run(scenario);
  std::string transcript = Heading() + DnsOk() + CertOk() + ServicesOk() + Interfaces() + TracerouteHeading() +
                           "\n" +
                           "traceroute to 127.0.0.1 (127.0.0.1), 30 hops max, 60 byte packets\n"
                           " 1  localhost (127.0.0.1)  <t> ms  <t> ms  <t> ms\n" +
                           Complete();
  EXPECT_EQ(o.run.exit_code, 0) << o.run.err;
  EXPECT_EQ(MaskRealTraceroute(o.out), kBanner + transcript);
  EXPECT_EQ(MaskRealTraceroute(o.log), transcript);
  EXPECT_EQ(o.run.err, "");
  EXPECT_EQ(o.problem, "");
  // The certificate test asked the CDN and the site once each, then every service once.
  EXPECT_EQ(requests_.size(), 22u);
  // Probes carry the product's User-Agent; the fingerprint download uses the plain client's.
  const std::string product_agent =
      std::string("user-agent=Corvanta-Agent/0.14.168 (") + vantlib::kOsToken + "; " + vantlib::kArchToken + ")";
  for (const auto& request : requests_) {
    bool fingerprints = request.find("fingerprints.json") != std::string::npos;
    EXPECT_EQ(request.find(product_agent) != std::string::npos, !fingerprints) << request;
  }
}

TEST_F(DiagnoseE2E, DnsBlockedEndsAfterFiveLinesWithoutHttp) {
  for (DnsMode mode : {DnsMode::kNxdomain, DnsMode::kSilent}) {
    SCOPED_TRACE(mode == DnsMode::kNxdomain ? "NXDOMAIN" : "silent resolver");
    Scenario scenario;
    scenario.dns = mode;
    Outcome o = Run(scenario, {"diagnose", "-o", "dns.log"});
    std::string transcript = Heading() + DnsFailed() + FailureTail();
    EXPECT_EQ(o.run.exit_code, 1);
    EXPECT_EQ(o.out, kBanner + transcript);
    EXPECT_EQ(testing::ReadFileText(work_.Path("dns.log")), transcript);
    EXPECT_EQ(testing::MaskLogTimes(o.run.err), CommandError("diagnose failed"));
    EXPECT_TRUE(requests_.empty());
    ::unlink(work_.Path("dns.log").c_str());
  }
}

// The names are those of the verified chain, up to the root; a pinned certificate that the
// server merely appends to a chain of its own does not pass.
TEST_F(DiagnoseE2E, PinMismatchFailsTheCertificateTest) {
  auto name = [](const std::string& common_name) { return "CN=" + common_name + ",O=Corvanta Test World,C=US"; };
  const std::string root = name("Corvanta Test Root");
  struct Case {
    const char* chain;
    std::string leaf;
    std::string intermediate;
  };
  for (const Case& c : {Case{"other", name("localhost other"), name("Corvanta Test Intermediate")},
                        Case{"rogue", name("localhost rogue"), name("Corvanta Test Intermediate 2")}}) {
    SCOPED_TRACE(c.chain);
    Scenario scenario;
    scenario.site_chain = c.chain;
    Outcome o = Run(scenario, {"diagnose", "-o", std::string(c.chain) + ".log"});
    o.log = MaskInterfaces(testing::ReadFileText(work_.Path(std::string(c.chain) + ".log")), &o.problem);
    std::string mismatch = "Certificate validation failed for 127.0.0.1: unable to GET " +
                           o.targets.certificate_test_url +
                           ": cert does not match pinned fingerprint; issuer: " + c.intermediate + ":" + root +
                           ":" + root + "; subject: " + c.leaf + ":" + c.intermediate + ":" + root + "\n";
    ExpectFailedRun(o, Heading() + DnsOk() + CertHeading() + " [ Downloaded fingerprints ]\n" +
                           ThreeTimes(mismatch) + CertFailed() + FailureTail());
    EXPECT_FALSE(RequestedPath(TestWorld::ServicePath(1)));
  }
}

// The pinned site sends the client to plain HTTP, where a page would answer 200: the
// certificate test refuses to go there. The target it names is the server's choice, shown
// with its credentials masked and cut to a bound on the terminal and in the log file.
TEST_F(DiagnoseE2E, RedirectFromThePinnedSiteToPlainHttpFailsTheCertificateTest) {
  struct Case {
    std::string target;
    std::string shown;
  };
  // The cases for the plain-HTTP page at `plain`: as the scenario names it, or as it runs.
  auto cases_at = [](const std::string& plain) {
    const std::string after_scheme = plain.substr(std::string("http://").size());
    const std::string path = "/" + std::string(90 * 1024, 'p');
    const std::string masked =
        "http://[REDACTED]@" + after_scheme + path + "?X-Amz-Signature=[REDACTED]&token=[REDACTED]";
    const size_t half = vantlib::http::kMaxShownUrlBytes / 2;
    return std::vector<Case>{
        {plain, plain},
        {"http://cdnuser:CDNPASSWORD@" + after_scheme + path + "?X-Amz-Signature=SIGNATURE0123&token=TOKEN0123",
         masked.substr(0, half) + vantlib::text::CutNote(masked.size() - 2 * half) +
             masked.substr(masked.size() - half)},
    };
  };
  const std::vector<Case> scenario_cases = cases_at(TestWorld::PlainHttpLocation());
  for (size_t i = 0; i < scenario_cases.size(); ++i) {
    SCOPED_TRACE(i == 0 ? "plain" : "90 KiB long, with credentials");
    Scenario scenario;
    scenario.site = endpoint::Redirect(scenario_cases[i].target);
    scenario.plain_http = endpoint::Respond(200);
    std::filesystem::remove(work_.Path(kLogName));
    Outcome o = Run(scenario);
    const Case c = cases_at(o.plain_http_url)[i];
    std::string refused = "Certificate validation failed for 127.0.0.1: unable to GET " +
                          o.targets.certificate_test_url + ": redirect to \"" + c.shown +
                          "\" cannot be pinned: cert does not match pinned fingerprint\n";
    ExpectFailedRun(o, Heading() + DnsOk() + CertHeading() + " [ Downloaded fingerprints ]\n" +
                           ThreeTimes(refused) + CertFailed() + FailureTail());
    EXPECT_FALSE(RequestedPath(" /plain")) << "no request over plain HTTP";
  }
}

TEST_F(DiagnoseE2E, FingerprintListAnswers) {
  using CertLines = std::function<std::string(const std::string& list_url)>;
  struct Case {
    const char* name;
    nlohmann::json answer;
    CertLines cert_lines;  // empty: the certificate test passes
  };
  auto unmarshal_error = [](const std::string& error) -> CertLines {
    return [error](const std::string&) {
      return "Error unmarshalling fingerprints: " + error + "\nError loading fingerprints: " + error + "\n";
    };
  };
  const std::string control_error =
      "parse error at line 1, column 12: syntax error while parsing value - invalid string: missing closing "
      "quote; "
      "last read: '\"\\u009b2J\\u009d0;x'";
  const std::vector<Case> cases = {
      {"404", endpoint::Respond(404, "gone\n"),
       [](const std::string& list_url) {
         return "Error loading fingerprints: unexpected status code 404 from " + list_url + "\n";
       }},
      {"object", endpoint::Respond(200, "{}"),
       unmarshal_error("cannot unmarshal object into a list of fingerprints")},
      {"empty list", endpoint::Respond(200, "[]"), {}},
      {"null", endpoint::Respond(200, "null"), {}},
      // The bytes the parser quotes are the server's: a control sequence introducer and an
      // operating system command must not reach the terminal or the log as they are.
      {"control characters",
       endpoint::Respond(200,
                         "[\"\xc2\x9b"
                         "2J\xc2\x9d"
                         "0;x"),
       unmarshal_error(control_error)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario scenario;
    scenario.fingerprints = c.answer;
    Outcome o = Run(scenario, {"diagnose", "-o", std::string("fp-") + c.name + ".log"});
    o.log = MaskInterfaces(testing::ReadFileText(work_.Path(std::string("fp-") + c.name + ".log")), &o.problem);
    if (!c.cert_lines) {
      std::string transcript =
          Heading() + DnsOk() + CertOk() + ServicesOk() + Interfaces() + TracerouteOk() + Complete();
      EXPECT_EQ(o.run.exit_code, 0);
      EXPECT_EQ(o.out, kBanner + transcript);
      EXPECT_EQ(o.log, transcript);
    } else {
      ExpectFailedRun(o, Heading() + DnsOk() + CertHeading() + c.cert_lines(o.targets.fingerprints_url) +
                             CertFailed() + FailureTail());
      EXPECT_FALSE(RequestedPath(Authority(o.targets.certificate_test_url))) << "no request to the pinned site";
    }
  }
}

// A proxy setting that cannot be used ends the certificate test before the fingerprint list
// is asked for. The error names the variable and what is wrong; the password in the setting
// shows nowhere (libcurl would quote the whole setting).
TEST_F(DiagnoseE2E, BrokenProxySettingsAreNamedWithoutThePassword) {
  struct Case {
    const char* name;
    const char* setting;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"trailing space", "http://alice:S3cretPw@127.0.0.1:3128 ", "space or control character in the value"},
      {"slash in the password", "http://alice:S3c/retPw@127.0.0.1:3128",
       "user name or password holds \"@\", \"/\", \"?\" or \"#\" unencoded (write %40, %2F, %3F, %23)"},
      // libcurl would drop it and connect directly.
      {"encoded line feed in the password", "http://alice:S3c%0aretPw@127.0.0.1:3128",
       "user name or password decodes to a control character (%00 to %1F, %7F)"},
      {"port", "http://alice:S3cretPw@127.0.0.1:99999", "port out of range"},
      {"IPv6", "http://alice:S3cretPw@[::1:3128", "malformed IPv6 address"},
      {"scheme", "ftp://alice:S3cretPw@127.0.0.1:3128",
       "scheme \"ftp\" is not supported; use one of http, https, socks4, socks4a, socks5, socks5h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log_name = std::string("proxy-") + c.name + ".log";
    Outcome o = Run(Scenario{}, {"diagnose", "-o", log_name}, {std::string("https_proxy=") + c.setting});
    o.log = MaskInterfaces(testing::ReadFileText(work_.Path(log_name)), &o.problem);
    ExpectFailedRun(o, Heading() + DnsOk() + CertHeading() + "Error loading fingerprints: Get \"" +
                           o.targets.fingerprints_url + "\": invalid proxy setting in https_proxy: " + c.reason +
                           "\n" + CertFailed() + FailureTail());
    for (const std::string* shown : {&o.run.out, &o.run.err, &o.log}) {
      EXPECT_THAT(*shown, Not(HasSubstr("S3c")));
      EXPECT_THAT(*shown, Not(HasSubstr("alice")));
    }
    EXPECT_TRUE(requests_.empty());
  }
}

// The service block of a passing run whose targets name the services by their test names.
std::string ProxiedServicesOk() {
  std::string text = ServicesOk();
  for (int n = 1; n <= static_cast<int>(corvanta::kConnectivityUrlsCount); ++n) {
    const std::string line = "Connection to " + TestWorld::ServiceHost(n) + " ";
    text.replace(text.find(line), line.size(),
                 "Connection to " + testing::Tinyproxy::ProxiedName(TestWorld::ServiceHost(n)) + " ");
  }
  return text;
}

// An ordinary proxy that asks for a password carries the fingerprint download and the
// services, named by names that are no loopback ones; the pinned site is reached directly.
// The password shows nowhere, and the traceroute gets the tool's environment without any
// proxy setting or copy of the password.
TEST_F(DiagnoseE2E, ProxyWithAPasswordServesTheRunAndStaysWithTheTool) {
  testing::Tinyproxy proxy(testing::Tinyproxy::Login{"alice", "S3cret-Pw"});
  ASSERT_EQ(proxy.error(), "");
  const std::string setting = "http://alice:S3cret%2DPw@127.0.0.1:" + std::to_string(proxy.port());
  Scenario scenario;
  scenario.traceroute = TracerouteMode::kTelling;
  scenario.proxied_names = true;
  TestWorld world(scenario);
  ASSERT_EQ(world.failure(), "");
  ExitInfo run = testing::RunTool(world, {"diagnose"}, work_.path(),
                                  {"https_proxy=" + setting, "HTTPS_PROXY=" + setting, "http_proxy=" + setting,
                                   "ALL_PROXY=" + setting, "no_proxy=elsewhere.test", "NO_PROXY=elsewhere.test",
                                   "LOGIN_COPY=alice:S3cret%2DPw", "PASSWORD_COPY=S3cret-Pw", "EDITOR=vi"});
  Outcome o = Masked(std::move(run), testing::ReadFileText(work_.Path(kLogName)));
  std::string transcript =
      Heading() + DnsOk() + CertOk() + ProxiedServicesOk() + Interfaces() + TracerouteOk() + Complete();
  EXPECT_EQ(o.run.exit_code, 0) << o.run.err;
  EXPECT_EQ(o.out, kBanner + transcript);
  EXPECT_EQ(o.log, transcript);
  EXPECT_EQ(o.run.err, "");
  EXPECT_EQ(o.problem, "");
  std::vector<std::string> tunnels = proxy.Requests();
  ASSERT_EQ(tunnels.size(), 21u);  // the list and the 20 services
  EXPECT_THAT(tunnels[0], HasSubstr("CONNECT " + Authority(world.targets().fingerprints_url) + " "));
  for (const std::string& url : world.targets().connectivity_urls) {
    EXPECT_THAT(tunnels, Contains(HasSubstr("CONNECT " + Authority(url) + " ")));
  }
  EXPECT_THAT(tunnels, Not(Contains(HasSubstr(Authority(world.targets().certificate_test_url)))))
      << "the pinned site never through a proxy";
  EXPECT_TRUE(world.WaitForRequest("request " + Authority(world.targets().certificate_test_url) + " ", 0ms))
      << "the pinned site reached directly";

  std::string environment = world.TracerouteEnvironment();
  EXPECT_THAT(environment, HasSubstr("PATH=" + world.tool_path() + "\n"));
  EXPECT_THAT(environment, HasSubstr("EDITOR=vi\n"));
  for (const char* secret : {"proxy", "PROXY", "S3cret", "LOGIN_COPY", "PASSWORD_COPY"}) {
    EXPECT_THAT(environment, Not(HasSubstr(secret)));
  }
}

// The world by its loopback addresses: the run passes without ever asking the proxy, which
// would refuse it (it wants a password that the setting does not give).
TEST_F(DiagnoseE2E, LoopbackTargetsAreReachedWithoutTheProxy) {
  testing::Tinyproxy proxy(testing::Tinyproxy::Login{"alice", "S3cret-Pw"});
  ASSERT_EQ(proxy.error(), "");
  Outcome o = Run(Scenario{}, {"diagnose"},
                  {"https_proxy=" + proxy.url(), "HTTPS_PROXY=" + proxy.url(), "ALL_PROXY=" + proxy.url()});
  std::string transcript =
      Heading() + DnsOk() + CertOk() + ServicesOk() + Interfaces() + TracerouteOk() + Complete();
  EXPECT_EQ(o.run.exit_code, 0) << o.run.err;
  EXPECT_EQ(o.out, kBanner + transcript);
  EXPECT_EQ(o.run.err, "");
  EXPECT_THAT(proxy.Requests(), ::testing::IsEmpty());
  EXPECT_TRUE(RequestedPath(std::string(TestWorld::ServicePath(20))));
}

TEST_F(DiagnoseE2E, ThreeFailingServiceUrlsAreCountedAndTheReportStillRuns) {
  Scenario scenario;
  scenario.services = {{5, endpoint::Respond(404, "missing\n")},
                       {9, endpoint::Respond(204, "")},
                       {14, endpoint::ResetMidBody(200)}};
  Outcome o = Run(scenario);
  std::string services = ServicesHeading();
  for (int n = 1; n <= static_cast<int>(corvanta::kConnectivityUrlsCount); ++n) {
    if (n == 5) {
      services += ThreeTimes(StatusFailed(5, 404));
    } else if (n == 9) {
      services += ThreeTimes(StatusFailed(9, 204));
    } else if (n == 14) {
      services += ThreeTimes(AccessFailed(14, "200"));
    } else {
      services += Connected(n);
    }
  }
  services += " [ ERROR: Failed to access 3 URLs. ]\n";
  // Each attempt at the reset body leaves its rest undrained.
  const std::string undrained = R"({"level":"warn","time":"<time>","message":"unable to drain response body: )"
                                R"(recv failure: Connection reset by peer"})"
                                "\n";
  ExpectFailedRun(o, Heading() + DnsOk() + CertOk() + services + Interfaces() + TracerouteOk() + FailureTail(),
                  undrained + undrained + undrained);
}

TEST_F(DiagnoseE2E, RedirectToAnAnsweringPagePasses) {
  Scenario scenario;
  scenario.services = {{7, endpoint::Redirect(TestWorld::ServicePath(7) + ".moved")}};
  Outcome o = Run(scenario);
  std::string transcript =
      Heading() + DnsOk() + CertOk() + ServicesOk() + Interfaces() + TracerouteOk() + Complete();
  EXPECT_EQ(o.run.exit_code, 0) << o.run.err;
  EXPECT_EQ(o.out, kBanner + transcript);
  EXPECT_TRUE(RequestedPath(TestWorld::ServicePath(7) + ".moved"));
}

// Interrupts: the tool's standard output is read line by line so the signal can follow a
// printed line; the request log tells when a request has arrived.
class DiagnoseInterruptE2E : public DiagnoseE2E {
 protected:
  Outcome Finish(testing::WatchedProcess& tool) {
    ExitInfo run = testing::FinishTool(tool, kRunLimit);
    return Masked(std::move(run), testing::ReadFileText(work_.Path(kLogName)));
  }
};

// Where the tool is when the signal comes: after a printed line, or once a request arrived
// at a stand-in that never answers (or, with neither, once a kSpawning traceroute runs).
struct Moment {
  std::string line;     // a line of standard output
  std::string request;  // a path in the request log
};
Moment AfterLine(const std::string& line) { return {line, ""}; }
Moment AtRequest(const std::string& path) { return {"", path}; }

// The interface report and the verdict take no time to wait in; an interrupt during the last
// URL shows what follows a cancellation there: the report runs, the traceroute cannot start.
TEST_F(DiagnoseInterruptE2E, AtEachStepEndsWithTheFailureTailAndLeavesNoProcess) {
  // The transcripts a row allows (any of them), in a world that aims at `targets`.
  using Transcripts = std::function<std::vector<std::string>(const diagnose::RunTargets& targets)>;
  auto any_of = [](std::vector<std::string> transcripts) -> Transcripts {
    return [transcripts](const diagnose::RunTargets&) { return transcripts; };
  };
  struct Row {
    std::string name;
    Scenario scenario;
    Moment moment;
    Transcripts transcripts;
    std::vector<int> never_requested{};  // service URLs
  };
  Scenario silent_dns;
  silent_dns.dns = DnsMode::kSilent;
  Scenario stalled_list;
  stalled_list.fingerprints = endpoint::Stall();
  Scenario stalled_site;
  stalled_site.site = endpoint::Stall();
  Scenario stalled_third;
  stalled_third.services[3] = endpoint::Stall();
  Scenario stalled_last;
  stalled_last.services[20] = endpoint::Stall();
  Scenario hanging_traceroute;
  hanging_traceroute.traceroute = TracerouteMode::kHanging;

  const std::string canceled_command = testing::CommandFailedText("", "context canceled");
  const std::string killed_command = testing::CommandFailedText("", "signal: killed");
  const std::string until_services = Heading() + DnsOk() + CertOk() + ServicesHeading();
  const std::vector<Row> rows = {
      {.name = "heading",
       .scenario = silent_dns,
       .moment = AfterLine(Heading().substr(0, 47)),
       .transcripts = any_of({Heading() + DnsFailed() + FailureTail()})},
      {.name = "DNS check",
       .scenario = silent_dns,
       .moment = AfterLine("--- Testing DNS Resolution ---"),
       .transcripts = any_of({Heading() + DnsFailed() + FailureTail()})},
      {.name = "fingerprint download",
       .scenario = stalled_list,
       .moment = AtRequest("/agent/connectivity/fingerprints.json"),
       .transcripts =
           [](const diagnose::RunTargets& targets) {
             return std::vector<std::string>{Heading() + DnsOk() + CertHeading() +
                                             "Error loading fingerprints: Get \"" + targets.fingerprints_url +
                                             "\": context canceled\n" + CertFailed() + FailureTail()};
           },
       .never_requested = {1}},
      {.name = "pinned request",
       .scenario = stalled_site,
       .moment = AfterLine(" [ Downloaded fingerprints ]"),
       .transcripts =
           any_of({Heading() + DnsOk() + CertHeading() + " [ Downloaded fingerprints ]\n" +
                   "Failed to access URL: 127.0.0.1 Status: N/A\n" + Retry() + CertFailed() + FailureTail()}),
       .never_requested = {1}},
      {.name = "third service URL",
       .scenario = stalled_third,
       .moment = AtRequest(TestWorld::ServicePath(3)),
       .transcripts = any_of({until_services + Connected(1) + Connected(2) + AccessFailed(3, "N/A") + Retry() +
                              Canceled() + FailureTail()}),
       .never_requested = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
      {.name = "last service URL",
       .scenario = stalled_last,
       .moment = AtRequest(TestWorld::ServicePath(20)),
       .transcripts =
           any_of({Heading() + DnsOk() + CertOk() + ServicesFailing({{20, AccessFailed(20, "N/A") + Retry()}}) +
                   Interfaces() + TracerouteFailed(canceled_command) + FailureTail()})},
      // The signal may come before the command starts or while it runs.
      {.name = "traceroute",
       .scenario = hanging_traceroute,
       .moment = AfterLine("--- Tracing route (Please wait, this can take a few minutes) ---"),
       .transcripts = any_of({Heading() + DnsOk() + CertOk() + ServicesOk() + Interfaces() +
                                  TracerouteFailed(canceled_command) + FailureTail(),
                              Heading() + DnsOk() + CertOk() + ServicesOk() + Interfaces() +
                                  TracerouteFailed(killed_command) + FailureTail()})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ::unlink(work_.Path(kLogName).c_str());
    TestWorld world(row.scenario);
    ASSERT_EQ(world.failure(), "");
    auto tool = testing::StartTool(world, {"diagnose"}, work_.path());
    if (!row.moment.line.empty()) {
      ASSERT_TRUE(tool->WaitForLine([&](const std::string& l) { return l == row.moment.line; }, kRunLimit))
          << "the tool never printed the line " << vantlib::text::Quote(row.moment.line);
    } else {
      ASSERT_TRUE(world.WaitForRequest(row.moment.request, kRunLimit))
          << "the world never saw a request for " << row.moment.request;
    }
    auto interrupted = std::chrono::steady_clock::now();
    tool->Signal(SIGINT);
    Outcome o = Finish(*tool);

    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, 10s) << "nothing waits out its limit";
    EXPECT_EQ(o.run.exit_code, 1);
    EXPECT_THAT(row.transcripts(world.targets()), ::testing::Contains(o.log)) << o.log;
    EXPECT_EQ(o.out, kBanner + o.log);
    EXPECT_TRUE(o.run.err.ends_with(CommandError("diagnose failed"))) << o.run.err;
    EXPECT_EQ(o.problem, "");
    for (int n : row.never_requested) EXPECT_FALSE(world.WaitForRequest(TestWorld::ServicePath(n), 0ms)) << n;
    EXPECT_THAT(world.LeftoverProcesses(), ::testing::IsEmpty());
  }
}

// How a stop signal reaches the tool.
enum class Sender {
  kTool,     // the tool alone: `kill`, a device manager
  kGroup,    // the tool's process group, its crash monitor with it: a terminal that closes
  kTimeout,  // `timeout`, which passes it on to the tool and then to the tool's group
};

// Each stop signal at each kind of step, however it comes, is treated as the interrupt is:
// the step ends, the failure lines reach the log, the traceroute and what it started are
// killed, nothing is left running, and the exit status is 1.
TEST_F(DiagnoseInterruptE2E, StopSignalsEndEachStepAsTheInterruptDoes) {
  struct Phase {
    std::string name;
    Scenario scenario;
    Moment moment;  // none: once the traceroute runs
    std::string transcript;
  };
  Scenario silent_dns;
  silent_dns.dns = DnsMode::kSilent;
  Scenario stalled_third;
  stalled_third.services[3] = endpoint::Stall();
  Scenario spawning_traceroute;
  spawning_traceroute.traceroute = TracerouteMode::kSpawning;
  const std::vector<Phase> phases = {
      {"DNS check", silent_dns, AfterLine("--- Testing DNS Resolution ---"),
       Heading() + DnsFailed() + FailureTail()},
      {"service URL", stalled_third, AtRequest(TestWorld::ServicePath(3)),
       Heading() + DnsOk() + CertOk() + ServicesHeading() + Connected(1) + Connected(2) + AccessFailed(3, "N/A") +
           Retry() + Canceled() + FailureTail()},
      {"traceroute",
       spawning_traceroute,
       {},
       Heading() + DnsOk() + CertOk() + ServicesOk() + Interfaces() +
           TracerouteFailed(testing::CommandFailedText("", "signal: killed")) + FailureTail()},
  };
  struct Row {
    const Phase& phase;
    int signal;
    Sender sender;
  };
  std::vector<Row> rows;
  for (const Phase& phase : phases) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) rows.push_back({phase, signal, Sender::kTool});
  }
  const Phase& traceroute = phases.back();
  rows.push_back({traceroute, SIGHUP, Sender::kGroup});
  rows.push_back({traceroute, SIGINT, Sender::kGroup});
  rows.push_back({traceroute, SIGTERM, Sender::kTimeout});
  rows.push_back({phases.front(), SIGTERM, Sender::kTimeout});

  for (const Row& row : rows) {
    SCOPED_TRACE(row.phase.name + ", " + strsignal(row.signal) + ", sender " +
                 std::to_string(static_cast<int>(row.sender)));
    ::unlink(work_.Path(kLogName).c_str());
    TestWorld world(row.phase.scenario);
    ASSERT_EQ(world.failure(), "");
    testing::WatchedProcess::Options options;
    options.argv = {CORVANTA_TESTWORLD_TOOL, "diagnose"};
    if (row.sender == Sender::kTimeout) options.argv.insert(options.argv.begin(), {"/usr/bin/timeout", "600"});
    options.env = world.ToolEnvironment();
    options.cwd = work_.path();
    options.collect_stderr = true;
    testing::WatchedProcess tool(options);
    const Moment& moment = row.phase.moment;
    if (!moment.line.empty()) {
      ASSERT_TRUE(tool.WaitForLine([&](const std::string& l) { return l == moment.line; }, kRunLimit))
          << "the tool never printed the line " << vantlib::text::Quote(moment.line);
    } else if (!moment.request.empty()) {
      ASSERT_TRUE(world.WaitForRequest(moment.request, kRunLimit))
          << "the world never saw a request for " << moment.request;
    } else {
      ASSERT_TRUE(world.TracerouteFamily().WaitForStart(kRunLimit)) << "traceroute never started";
    }
    auto signalled = std::chrono::steady_clock::now();
    // The tool started its own process group (WatchedProcess), as a shell's job does.
    if (row.sender == Sender::kGroup) {
      ASSERT_EQ(::kill(-tool.pid(), row.signal), 0);
    } else {
      tool.Signal(row.signal);
    }
    Outcome o = Finish(tool);

    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 10s) << "nothing waits out its limit";
    EXPECT_TRUE(o.run.exited_with(1)) << "exit " << o.run.exit_code << ", signal " << o.run.signal;
    EXPECT_EQ(o.log, row.phase.transcript);
    EXPECT_EQ(o.out, kBanner + o.log);
    EXPECT_TRUE(o.run.err.ends_with(CommandError("diagnose failed"))) << o.run.err;
    EXPECT_EQ(o.problem, "");
    if (row.phase.scenario.traceroute == TracerouteMode::kSpawning) {
      EXPECT_TRUE(world.TracerouteFamily().WaitForEnd(30s)) << "the traceroute's own process still runs";
    }
    EXPECT_THAT(world.LeftoverProcesses(), ::testing::IsEmpty());
  }
}

// The wind-down of the first signal waits for the warning about the traceroute, which a
// stalled collector never answers (the delivery's limit is 30 s). A second signal ends the
// tool there, by that signal, and nothing of it is left running.
TEST_F(DiagnoseInterruptE2E, ASecondSignalEndsTheToolAtOnce) {
  Scenario scenario;
  scenario.traceroute = TracerouteMode::kSpawning;
  TestWorld world(scenario);
  ASSERT_EQ(world.failure(), "");
  testing::BugsnagCollector collector(testing::BugsnagCollector::Mode::kStall);
  world.ReportTo(collector);
  auto tool = testing::StartTool(world, {"diagnose"}, work_.path());
  ASSERT_TRUE(world.TracerouteFamily().WaitForStart(kRunLimit));
  tool->Signal(SIGTERM);
  // The monitor's start-up session, and the warning.
  ASSERT_TRUE(collector.WaitForRequests(2, kRunLimit));
  ASSERT_EQ(collector.RequestsTo("/").size(), 1u);
  auto second = std::chrono::steady_clock::now();
  tool->Signal(SIGTERM);
  Outcome o = Finish(*tool);

  EXPECT_LT(std::chrono::steady_clock::now() - second, 10s);
  EXPECT_TRUE(o.run.killed_by(SIGTERM)) << o.run.exit_code;
  EXPECT_EQ(o.log, Heading() + DnsOk() + CertOk() + ServicesOk() + Interfaces() + TracerouteHeading());
  EXPECT_TRUE(world.TracerouteFamily().WaitForEnd(30s));
  EXPECT_THAT(world.LeftoverProcesses(), ::testing::IsEmpty());
}

TEST_F(DiagnoseInterruptE2E, DuringARetryWaitEndsTheWaitAtOnce) {
  Scenario scenario;
  scenario.services = {{2, endpoint::Respond(404, "missing\n")}};
  TestWorld world(scenario);
  ASSERT_EQ(world.failure(), "");
  auto tool = testing::StartTool(world, {"diagnose"}, work_.path());
  ASSERT_TRUE(
      tool->WaitForLine([](const std::string& l) { return l == "HTTP GET failed, will retry in 3s"; }, kRunLimit))
      << "the tool never printed the line \"HTTP GET failed, will retry in 3s\"";
  auto interrupted = std::chrono::steady_clock::now();
  tool->Signal(SIGINT);
  Outcome o = Finish(*tool);
  // The transcript shows the wait ended without a further attempt; nothing hangs either.
  EXPECT_LT(std::chrono::steady_clock::now() - interrupted, 10s);
  ExpectFailedRun(o, Heading() + DnsOk() + CertOk() + ServicesHeading() + Connected(1) + StatusFailed(2, 404) +
                         Retry() + " [ ERROR: Connectivity checks canceled: context canceled ]\n" + FailureTail());
  int svc2_requests = 0;
  for (const auto& r : world.Requests()) svc2_requests += r.find(TestWorld::ServicePath(2)) != std::string::npos;
  EXPECT_EQ(svc2_requests, 1);
}

TEST_F(DiagnoseE2E, TracerouteFailures) {
  struct Case {
    const char* name;
    TracerouteMode mode;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"missing", TracerouteMode::kMissing, testing::TracerouteModeError(TracerouteMode::kMissing)},
      {"failing", TracerouteMode::kFailing, testing::TracerouteModeError(TracerouteMode::kFailing)},
      // The words inside the warning line are no crash of the tool: nothing more is reported.
      {"failing with crash words", TracerouteMode::kFailingWithCrashWords,
       testing::TracerouteModeError(TracerouteMode::kFailingWithCrashWords)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario scenario;
    scenario.traceroute = c.mode;
    std::string log_name = std::string("tr-") + c.name + ".log";
    testing::BugsnagCollector collector;
    Outcome o = Run(scenario, &collector, {"diagnose", "--output", log_name});
    o.log = MaskInterfaces(testing::ReadFileText(work_.Path(log_name)), &o.problem);
    std::string transcript = Heading() + DnsOk() + CertOk() + ServicesOk() + Interfaces() + TracerouteHeading() +
                             " [ Error running traceroute: " + c.error + " ]\n" + FailureTail();
    EXPECT_EQ(o.run.exit_code, 1);
    EXPECT_EQ(o.out, kBanner + transcript);
    EXPECT_EQ(o.log, transcript);
    std::string warning =
        R"({"level":"warn","category":"traceroute failed","component":"support","time":"<time>","message":)" +
        vantlib::log::JsonQuote(c.error) + "}\n";
    EXPECT_EQ(testing::MaskLogTimes(o.run.err), warning + CommandError("diagnose failed"));
    // The warning reached the error-monitoring service, sent before the tool exited.
    std::vector<nlohmann::json> events = collector.RequestsTo("/");
    ASSERT_EQ(events.size(), 1u);
    const nlohmann::json& event = events[0]["body"]["events"][0];
    EXPECT_EQ(event["severity"], "warning");
    EXPECT_EQ(event["exceptions"][0]["errorClass"], "traceroute failed");
    EXPECT_EQ(event["exceptions"][0]["message"], c.error);
    EXPECT_EQ(event["metaData"]["Extra"]["componentName"], "support");
  }
}

// A traceroute that prints 30 MB and fails: the transcript keeps the end of its output under a
// note of how much was left out, and the warning line and the report carry the start and the
// end of that error.
TEST_F(DiagnoseE2E, FloodingTracerouteIsCutEverywhere) {
  Scenario scenario;
  scenario.traceroute = TracerouteMode::kFlooding;
  testing::BugsnagCollector collector;
  Outcome o = Run(scenario, &collector);

  const std::string output = testing::FloodingTracerouteKept();
  const std::string error = testing::CommandFailedText(output, "exit status 1");
  std::string transcript = Heading() + DnsOk() + CertOk() + ServicesOk() + Interfaces() + TracerouteHeading() +
                           " [ Error running traceroute: " + error + " ]\n" + FailureTail();
  EXPECT_EQ(o.run.exit_code, 1);
  EXPECT_TRUE(o.out == kBanner + transcript) << o.out.size() << " bytes of output";
  EXPECT_TRUE(o.log == transcript) << o.log.size() << " bytes of log";

  std::string warning =
      R"({"level":"warn","category":"traceroute failed","component":"support","time":"<time>","message":)" +
      vantlib::log::JsonQuote(vantlib::text::KeepHeadAndTail(error, vantlib::log::kMaxLogTextBytes)) + "}\n";
  EXPECT_EQ(testing::MaskLogTimes(o.run.err), warning + CommandError("diagnose failed"));

  std::vector<nlohmann::json> events = collector.RequestsTo("/");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_LE(events[0]["body"].dump().size(), vantlib::bugsnag::kMaxPayloadBytes);
  EXPECT_EQ(events[0]["body"]["events"][0]["exceptions"][0]["message"],
            vantlib::text::KeepHeadAndTail(error, vantlib::bugsnag::kEventBounds.message));
}

// `diagnose | head -3`: the reader of standard output goes after three lines, and everything
// from the traceroute on is written after that. The log file still holds the whole transcript
// and the exit status is the verdict's.
TEST_F(DiagnoseE2E, StandardOutputWhoseReaderWentLeavesTheLogWhole) {
  Scenario scenario;
  scenario.traceroute = TracerouteMode::kGated;
  TestWorld world(scenario);
  ASSERT_EQ(world.failure(), "");
  vantlib::Pipe out;
  ASSERT_EQ(vantlib::OpenPipe(out), 0);
  const std::string log = work_.Path("head.log");
  testing::SpawnedProcess tool(
      {{CORVANTA_TESTWORLD_TOOL, "diagnose", "-o", log}, world.ToolEnvironment(), out.write.get()});
  out.write.reset();
  ASSERT_TRUE(tool.started());
  std::string three_lines;
  char c;
  for (int lines = 0; lines < 3 && ::read(out.read.get(), &c, 1) == 1;) {
    three_lines += c;
    lines += c == '\n';
  }
  out.read.reset();
  world.OpenTracerouteGate();
  testing::SpawnedProcess::Outcome outcome = tool.Finish();

  const std::string heading = Heading();
  EXPECT_EQ(three_lines, kBanner + heading.substr(0, heading.find("|\n") + 2));
  EXPECT_TRUE(outcome.exited_with(0)) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  std::string problem;
  EXPECT_EQ(MaskInterfaces(testing::ReadFileText(log), &problem),
            Heading() + DnsOk() + CertOk() + ServicesOk() + Interfaces() + TracerouteOk() + Complete());
  EXPECT_EQ(problem, "");
}

// Runs `args` in `world` with the standard descriptors in `closed` closed and the others on the
// null device (input) and the files `out` and `err`; waits for its exit.
testing::ProcessExit RunWithClosedDescriptors(const TestWorld& world, const std::vector<std::string>& args,
                                              const std::set<int>& closed, const std::string& out,
                                              const std::string& err) {
  std::vector<std::string> argv = {CORVANTA_TESTWORLD_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = world.ToolEnvironment();
  auto argv_pointers = vantlib::ExecPointers(argv);
  auto env_pointers = vantlib::ExecPointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const struct {
    int fd;
    const char* path;
    int flags;
  } streams[] = {{STDIN_FILENO, "/dev/null", O_RDONLY},
                 {STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC},
                 {STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC}};
  for (const auto& stream : streams) {
    if (closed.contains(stream.fd)) {
      posix_spawn_file_actions_addclose(&actions, stream.fd);
    } else {
      posix_spawn_file_actions_addopen(&actions, stream.fd, stream.path, stream.flags, 0644);
    }
  }
  testing::ProcessExit result;
  pid_t pid = -1;
  int status = 0;
  if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argv_pointers.data(), env_pointers.data()) == 0 &&
      ::waitpid(pid, &status, 0) == pid) {
    result.SetWaitStatus(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  return result;
}

// `<&- >&- 2>&-`, and each alone: the descriptors the run opens (its log, the relay to the crash
// monitor, the interrupt pipe) must not take the numbers of the closed ones. The run passes,
// and what is not closed shows what it always shows.
TEST_F(DiagnoseE2E, ClosedStandardDescriptorsChangeNothingElse) {
  TestWorld world(Scenario{});
  ASSERT_EQ(world.failure(), "");
  const std::string transcript =
      Heading() + DnsOk() + CertOk() + ServicesOk() + Interfaces() + TracerouteOk() + Complete();
  const std::vector<std::set<int>> cases = {{0, 1, 2}, {0}, {1}, {2}};
  for (const std::set<int>& closed : cases) {
    SCOPED_TRACE(::testing::PrintToString(closed));
    const std::string log = work_.Path("closed.log");
    const std::string out = work_.Path("out.txt");
    const std::string err = work_.Path("err.txt");
    ::unlink(log.c_str());
    testing::ProcessExit run = RunWithClosedDescriptors(world, {"diagnose", "-o", log}, closed, out, err);
    EXPECT_TRUE(run.exited_with(0)) << run.exit_code << " " << run.signal << "\n" << testing::ReadFileText(err);
    std::string problem;
    EXPECT_EQ(MaskInterfaces(testing::ReadFileText(log), &problem), transcript);
    if (!closed.contains(STDOUT_FILENO)) {
      EXPECT_EQ(MaskInterfaces(testing::ReadFileText(out), &problem), kBanner + transcript);
    }
    if (!closed.contains(STDERR_FILENO)) {
      EXPECT_EQ(testing::ReadFileText(err), "");
    }
    EXPECT_EQ(problem, "");
  }
}

TEST_F(DiagnoseE2E, TwoRunsAppendToOneLogFile) {
  const std::string earlier = "an earlier line\n";
  work_.WriteFile("shared.log", earlier);
  Scenario scenario;
  scenario.dns = DnsMode::kNxdomain;
  TestWorld world(scenario);
  ASSERT_EQ(world.failure(), "");
  ExitInfo first = testing::RunTool(world, {"diagnose", "-o", "shared.log"}, work_.path());
  ExitInfo second = testing::RunTool(world, {"diagnose", "-oshared.log"}, work_.path());
  std::string transcript = Heading() + DnsFailed() + FailureTail();
  EXPECT_EQ(first.exit_code, 1);
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_EQ(testing::ReadFileText(work_.Path("shared.log")), earlier + transcript + transcript);
}

// Two runs at the same time append to one log: every line of both transcripts arrives whole.
TEST_F(DiagnoseE2E, TwoRunsAtOnceLoseNoLogLine) {
  TestWorld world(Scenario{});
  ASSERT_EQ(world.failure(), "");
  auto first = testing::StartTool(world, {"diagnose", "-o", "shared.log"}, work_.path());
  auto second = testing::StartTool(world, {"diagnose", "-o", "shared.log"}, work_.path());
  ExitInfo runs[] = {testing::FinishTool(*first, kRunLimit), testing::FinishTool(*second, kRunLimit)};
  // Lines of the two runs may interleave, so the log is compared as a multiset of lines.
  auto lines = [](const std::string& text) {
    std::multiset<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) found.insert(line);
    return found;
  };
  std::multiset<std::string> expected;
  for (const ExitInfo& run : runs) {
    EXPECT_EQ(run.exit_code, 0) << run.err;
    ASSERT_EQ(run.out.rfind(kBanner, 0), 0u) << run.out;
    expected.merge(lines(run.out.substr(kBanner.size())));
  }
  std::string log = testing::ReadFileText(work_.Path("shared.log"));
  EXPECT_TRUE(log.ends_with('\n')) << log;
  EXPECT_EQ(lines(log), expected) << log;
}

// Names another user prepared where the log goes, and a pipe nobody reads: nothing is
// written through them, no test runs, and the run fails.
TEST_F(DiagnoseE2E, PlantedLogFileRunsNoTest) {
  ASSERT_EQ(::mkfifo(work_.Path("pipe.log").c_str(), 0600), 0);
  struct Case {
    std::string output{};  // empty: the default name
    std::string cwd{};     // below the work directory; empty: the work directory
    std::string reason;
  };
  std::vector<Case> cases = {{.output = "pipe.log", .reason = "named pipe without a reader"}};
  std::string victim = work_.WriteFile("private/victim", "secret\n", 0600);
  if (::geteuid() == 0) {
    // A directory like /tmp, links of another user in it, and a run under sudo.
    ASSERT_EQ(::mkdir(work_.Path("shared").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(work_.Path("shared").c_str(), 01777), 0);
    // And that user's own directory, where the run is started or its log is sent.
    ASSERT_EQ(::mkdir(work_.Path("home").c_str(), 0755), 0);
    ASSERT_EQ(::chown(work_.Path("home").c_str(), 65534, 65534), 0);
    auto plant = [&](const std::string& target, const std::string& name) {
      ASSERT_EQ(::symlink(target.c_str(), work_.Path(name).c_str()), 0);
      ASSERT_EQ(::lchown(work_.Path(name).c_str(), 65534, 65534), 0);
    };
    plant(victim, "shared/diagnose.log");
    plant(work_.Path("private"), "shared/corvanta");  // a directory only root may enter
    plant(victim, "home/" + kLogName);
    plant(work_.Path("private/l2"), "home/l2");
    // Another user cannot make this one on Linux (protected hard links), but can on macOS.
    ASSERT_EQ(::link(victim.c_str(), work_.Path("home/hard.log").c_str()), 0);
    const std::string not_roots = "symbolic link not owned by root in a directory root does not own";
    cases.push_back({.output = "shared/diagnose.log", .reason = "symbolic link owned by another user"});
    cases.push_back({.output = "shared/corvanta/victim", .reason = "symbolic link owned by another user"});
    cases.push_back({.output = "shared/corvanta/diagnose.log", .reason = "symbolic link owned by another user"});
    cases.push_back({.cwd = "home", .reason = not_roots});
    cases.push_back({.output = "home/l2", .reason = not_roots});
    cases.push_back({.output = "home/hard.log",
                     .reason = "not a regular file with a single link in a directory root does not own"});
  }
  for (const Case& c : cases) {
    const std::string shown = c.output.empty() ? kLogName : c.output;
    SCOPED_TRACE(c.cwd + " " + shown);
    std::vector<std::string> args = {"diagnose"};
    if (!c.output.empty()) args.push_back("--output=" + c.output);
    TestWorld world(Scenario{});
    ASSERT_EQ(world.failure(), "");
    ExitInfo run = testing::RunTool(world, args, c.cwd.empty() ? work_.path() : work_.Path(c.cwd));
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, kBanner);
    EXPECT_EQ(testing::MaskLogTimes(run.err),
              CommandError("failed to open log file: unable to open " + shown + ": " + c.reason));
    EXPECT_TRUE(world.Requests().empty());
  }
  EXPECT_EQ(testing::ReadFileText(victim), "secret\n");
  EXPECT_FALSE(std::filesystem::exists(work_.Path("private/diagnose.log")));
  EXPECT_FALSE(std::filesystem::exists(work_.Path("private/l2")));
}

// Throwing the log away is an ordinary use: the whole diagnosis runs.
TEST_F(DiagnoseE2E, LogToTheNullDeviceRunsTheWholeDiagnosis) {
  Outcome o = Run(Scenario{}, {"diagnose", "-o", "/dev/null"});
  std::string transcript =
      Heading() + DnsOk() + CertOk() + ServicesOk() + Interfaces() + TracerouteOk() + Complete();
  EXPECT_EQ(o.run.exit_code, 0) << o.run.err;
  EXPECT_EQ(o.out, kBanner + transcript);
  EXPECT_EQ(o.run.err, "");
  EXPECT_EQ(o.problem, "");
  EXPECT_EQ(requests_.size(), 22u);
  EXPECT_FALSE(std::filesystem::exists(work_.Path(kLogName)));
}

// A log that cannot be written (a full disk, the file-size limit of `ulimit -f`) leaves the
// run going: standard output has the whole transcript, the exit status is the tests' verdict,
// and one line at the end of standard error names the log file and the reason.
TEST_F(DiagnoseE2E, ALogThatCouldNotBeWrittenIsToldAtTheEnd) {
  const std::string passing =
      Heading() + DnsOk() + CertOk() + ServicesOk() + Interfaces() + TracerouteOk() + Complete();
  Scenario dns_blocked;
  dns_blocked.dns = DnsMode::kNxdomain;
  struct Case {
    std::string name;
    Scenario scenario;
    std::string size_limit;  // for the shell's `ulimit -f`; empty: none
    std::string output;      // empty: the default name
    std::string transcript;
    int exit_code;
    std::string told;  // after "could not write the log file "
  };
  const std::vector<Case> cases = {
      {.name = "full device",
       .scenario = {},
       .size_limit = "",
       .output = "/dev/full",
       .transcript = passing,
       .exit_code = 0,
       .told = "/dev/full: no space left on device"},
      // Without SIGXFSZ ignored, the limit ends the tool in the middle of the run.
      {.name = "file-size limit",
       .scenario = {},
       .size_limit = "1",
       .output = "",
       .transcript = passing,
       .exit_code = 0,
       .told = kLogName + ": file too large"},
      {.name = "full device, failing run",
       .scenario = dns_blocked,
       .size_limit = "",
       .output = "/dev/full",
       .transcript = Heading() + DnsFailed() + FailureTail(),
       .exit_code = 1,
       .told = "/dev/full: no space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(work_.Path(kLogName).c_str());
    TestWorld world(c.scenario);
    ASSERT_EQ(world.failure(), "");
    testing::WatchedProcess::Options options;
    options.argv = {CORVANTA_TESTWORLD_TOOL, "diagnose"};
    if (!c.size_limit.empty()) {
      options.argv.insert(options.argv.begin(),
                          {"/bin/sh", "-c", "ulimit -f " + c.size_limit + " && exec \"$@\"", "sh"});
    }
    if (!c.output.empty()) options.argv.push_back("--output=" + c.output);
    options.env = world.ToolEnvironment({});
    options.cwd = work_.path();
    options.collect_stderr = true;
    testing::WatchedProcess tool(options);
    ExitInfo run = testing::FinishTool(tool, kRunLimit);
    std::string problem;
    EXPECT_EQ(MaskInterfaces(run.out, &problem), kBanner + c.transcript);
    EXPECT_EQ(problem, "");
    EXPECT_TRUE(run.exited_with(c.exit_code)) << run.exit_code << " " << run.signal;
    const std::string told =
        R"({"level":"warn","time":"<time>","message":"could not write the log file )" + c.told + "\"}\n";
    EXPECT_EQ(testing::MaskLogTimes(run.err), c.exit_code == 0 ? told : told + CommandError("diagnose failed"));
    if (c.output.empty()) {
      // What fitted below the limit, and nothing after it.
      std::string log = testing::ReadFileText(work_.Path(kLogName));
      EXPECT_FALSE(log.empty());
      EXPECT_LT(log.size(), c.transcript.size());
      EXPECT_EQ(log, run.out.substr(kBanner.size(), log.size()));
    }
  }
}

TEST_F(DiagnoseE2E, LogPathInAMissingDirectoryRunsNoTest) {
  Outcome o = Run(Scenario{}, {"diagnose", "--output=missing/diagnose.log"});
  EXPECT_EQ(o.run.exit_code, 1);
  EXPECT_EQ(o.run.out, kBanner);
  EXPECT_EQ(
      testing::MaskLogTimes(o.run.err),
      CommandError("failed to open log file: unable to open missing/diagnose.log: no such file or directory"));
  EXPECT_TRUE(requests_.empty());
}

}  // namespace
}  // namespace corvanta
