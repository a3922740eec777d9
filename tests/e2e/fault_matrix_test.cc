// The diagnosis against a faulty world, one fault per row: the whole run in this process
// against the local test world, with time limits the row shortens where waiting out the
// product's limits would take minutes, and a short wait between attempts throughout.
// Standard output and the log file are compared whole; "diagnose failed" is what the entry
// turns into exit status 1.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/diagnose/diagnose.h"
#include "app/diagnose/fingerprints.h"
#include "tests/support/dead_listener.h"
#include "tests/support/in_process_diagnosis.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_world.h"
#include "tests/support/transcript.h"
#include "vantlib/http/url.h"

namespace corvanta {
namespace {

using namespace std::chrono_literals;
using namespace testing::transcript;
using testing::DnsMode;
using testing::Scenario;
using testing::TracerouteMode;
namespace endpoint = testing::endpoint;

// Far beyond any row's run: reaching it shows as a cancelled transcript instead of a hang.
constexpr auto kRowLimit = 240s;
constexpr int kFaultyUrl = 4;
constexpr int64_t kBodyLimit = int64_t{1} << 30;
constexpr auto kRetryWait = 100ms;
const std::string kRetryText = "100ms";

std::string Passing() {
  return Heading() + DnsOk() + CertOk() + ServicesOk() + Interfaces() + TracerouteOk() + Complete();
}
std::string OneUrlFailing(const std::string& lines) {
  return Heading() + DnsOk() + CertOk() + ServicesFailing({{kFaultyUrl, lines}}) + Interfaces() + TracerouteOk() +
         FailureTail();
}
std::string TracerouteFailing(const std::string& error) {
  return Heading() + DnsOk() + CertOk() + ServicesOk() + Interfaces() + TracerouteFailed(error) + FailureTail();
}
std::string DnsFailing() { return Heading() + DnsFailed() + FailureTail(); }

[[maybe_unused]] int64_t PeakMemoryBytes() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return int64_t{usage.ru_maxrss} * 1024;
}

// A mount point the system holds read-only, if there is one.
std::optional<std::string> ReadOnlyDirectory() {
  std::ifstream mounts("/proc/mounts");
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string device, dir, type, options;
    fields >> device >> dir >> type >> options;
    bool read_only = options == "ro" || options.rfind("ro,", 0) == 0;
    struct stat st {};
    if (read_only && dir.find('\\') == std::string::npos && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      return dir;
    }
  }
  return std::nullopt;
}

struct Row {
  std::string name;
  Scenario scenario{};
  diagnose::DiagnoseTimings timings{};
  std::vector<std::pair<std::string, std::optional<std::string>>> env{};
  std::string log_path{};  // relative to the working directory unless absolute
  std::string out{};       // standard output
  std::string log{};       // what the run added to the log file
  std::string error{};     // what the run returned; empty for success
};

class FaultMatrixE2E : public ::testing::Test {
 protected:
  // Runs `row` in a world of its scenario.
  void Check(const Row& row) {
    SCOPED_TRACE(row.name);
    testing::TestWorld world(row.scenario);
    Check(world, row);
  }
  // Runs `row` in `world`, a world of its scenario.
  void Check(const testing::TestWorld& world, const Row& row) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(world.failure(), "");
    std::vector<std::unique_ptr<testing::ScopedEnv>> env;
    env.push_back(std::make_unique<testing::ScopedEnv>("PATH", world.tool_path()));
    for (const auto& [name, value] : row.env) env.push_back(std::make_unique<testing::ScopedEnv>(name, value));

    std::string log_path = row.log_path.empty()     ? work_.Path("diagnose.log")
                           : row.log_path[0] == '/' ? row.log_path
                                                    : work_.Path(row.log_path);
    if (row.log_path.empty()) ::unlink(log_path.c_str());  // each row's transcript alone
    std::string out_path = work_.Path("stdout");
    diagnose::DiagnoseTimings timings = row.timings;
    timings.probe.retry_wait = kRetryWait;
    vantlib::Error err = testing::RunDiagnosisInProcess(world, log_path, out_path, timings, kRowLimit);

    std::string problem;
    EXPECT_EQ(Masked(StripColor(testing::ReadFileText(out_path)), &problem), row.out);
    if (!row.log_path.starts_with("/dev/")) {
      EXPECT_EQ(Masked(testing::ReadFileText(log_path), &problem), row.log);
    }
    EXPECT_EQ(err ? err.message() : "", row.error);
    EXPECT_EQ(problem, "");
  }

  // The interfaces differ from run to run.
  static std::string Masked(const std::string& text, std::string* problem) {
    return MaskInterfaces(text, problem);
  }

  testing::TempDir work_;
};

diagnose::DiagnoseTimings AttemptLimit(std::chrono::milliseconds limit) {
  diagnose::DiagnoseTimings timings;
  timings.probe.attempt_limit = limit;
  return timings;
}

// Connection set-up limits of 300 ms for the service URLs and the fingerprint download. The
// attempts' own limit is so long that three of them outlast the row: a set-up limit that does
// not work shows as a cancelled run.
constexpr auto kSetUpLimit = 300ms;
const std::string kSetUpLimitText = "300ms";
diagnose::DiagnoseTimings SetUpLimits() {
  diagnose::DiagnoseTimings timings = AttemptLimit(100s);
  timings.probe.client_limits = {kSetUpLimit, kSetUpLimit, {}};
  timings.probe.download_limits = {kSetUpLimit, kSetUpLimit, {}};
  return timings;
}

// A page of the faulty URL's server that answers 200.
std::string Moved() { return testing::TestWorld::ServicePath(kFaultyUrl) + ".moved"; }

Scenario FaultyUrl(nlohmann::json behaviour) {
  Scenario scenario;
  scenario.services[kFaultyUrl] = std::move(behaviour);
  return scenario;
}

// The CDN of `world` as connection messages name it: "127.0.0.1 port 43210".
std::string CdnEndpoint(const testing::TestWorld& world) {
  vantlib::http::ParsedURL cdn = vantlib::http::ParseURL(world.targets().fingerprints_url);
  return cdn.host + " port " + cdn.port;
}

// "silent": connections complete and hear nothing; "full": SYNs go unanswered.
Scenario FaultyUrlSocket(const std::string& kind) {
  Scenario scenario;
  scenario.service_sockets[kFaultyUrl] = kind;
  return scenario;
}

Scenario FaultyUrlCertificate(const std::string& chain) {
  Scenario scenario;
  scenario.service_chains[kFaultyUrl] = chain;
  return scenario;
}

TEST_F(FaultMatrixE2E, ServiceUrlFaults) {
  const std::string failed = "diagnose failed";
  const std::string unreachable = ThreeTimes(AccessFailed(kFaultyUrl, "N/A"), kRetryText);
  const std::vector<Row> rows = {
      {.name = "reset mid-body",
       .scenario = FaultyUrl(endpoint::ResetMidBody(200)),
       .out = OneUrlFailing(ThreeTimes(AccessFailed(kFaultyUrl, "200"), kRetryText)),
       .error = failed},
      {.name = "stall past the attempt limit",
       .scenario = FaultyUrl(endpoint::Stall()),
       .timings = AttemptLimit(1s),
       .out = OneUrlFailing(unreachable),
       .error = failed},
      {.name = "SYNs unanswered past the connect limit",
       .scenario = FaultyUrlSocket("full"),
       .timings = SetUpLimits(),
       .out = OneUrlFailing(unreachable),
       .error = failed},
      {.name = "handshake unanswered past its limit",
       .scenario = FaultyUrlSocket("silent"),
       .timings = SetUpLimits(),
       .out = OneUrlFailing(unreachable),
       .error = failed},
      {.name = "10 redirects are followed",
       .scenario = FaultyUrl(endpoint::RedirectChain(10, Moved())),
       .out = Passing()},
      {.name = "11 redirects are too many",
       .scenario = FaultyUrl(endpoint::RedirectChain(11, Moved())),
       .out = OneUrlFailing(unreachable),
       .error = failed},
      // Read up to the limit, the rest drained: the answer counts.
      {.name = "body of 2^30 + 10 bytes", .scenario = FaultyUrl(endpoint::Big(kBodyLimit + 10)), .out = Passing()},
      {.name = "expired certificate",
       .scenario = FaultyUrlCertificate("expired"),
       .out = OneUrlFailing(unreachable),
       .error = failed},
      {.name = "certificate for another host",
       .scenario = FaultyUrlCertificate("wronghost"),
       .out = OneUrlFailing(unreachable),
       .error = failed},
      {.name = "certificate of an untrusted root",
       .scenario = FaultyUrlCertificate("untrusted"),
       .out = OneUrlFailing(unreachable),
       .error = failed},
  };
  for (Row row : rows) {
    row.log = row.out;
    Check(row);
  }
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's own bookkeeping grows with the allocation
  // The large body was never held past the limit, let alone copied.
  EXPECT_LT(PeakMemoryBytes(), kBodyLimit + kBodyLimit / 2);
#endif
}

// What a hostile server on the CDN's name can send instead of the list: the download fails
// with a clear reason, without setting aside memory for what is announced, without reading
// past the cap, and without reading the body of another status at all.
TEST_F(FaultMatrixE2E, HostileFingerprintServer) {
  // The download's error, given the list's URL.
  using Error = std::function<std::string(const std::string& url)>;
  const Error too_large = [](const std::string& url) {
    return "Get \"" + url + "\": response body larger than 1048576 bytes";
  };
  struct Case {
    const char* name;
    nlohmann::json answer;
    Error error;
  } cases[] = {
      {"length announced, never sent", endpoint::Raw("HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\n[]"),
       [](const std::string&) {
         return std::string("transfer closed with 999999999998 bytes remaining to read");
       }},
      {"body one byte past the cap", endpoint::Big(diagnose::kMaxFingerprintListBytes + 1), too_large},
      {"endless body", endpoint::Endless(), too_large},
      {"endless chunked body", endpoint::Endless(true), too_large},
      {"404 with an endless body", endpoint::Big(int64_t{1} << 50, 404),
       [](const std::string& url) { return "unexpected status code 404 from " + url; }},
  };
  for (const Case& c : cases) {
    Scenario scenario;
    scenario.fingerprints = c.answer;
    testing::TestWorld world(scenario);
    std::string transcript = Heading() + DnsOk() + CertHeading() +
                             "Error loading fingerprints: " + c.error(world.targets().fingerprints_url) + "\n" +
                             CertFailed() + FailureTail();
    Check(
        world,
        {.name = c.name, .scenario = scenario, .out = transcript, .log = transcript, .error = "diagnose failed"});
  }
}

// The pinned site behind a chain that ordinary verification refuses: the verification
// error is reported as such, not as a pin mismatch, and the certificate test fails.
TEST_F(FaultMatrixE2E, PinnedSiteCertificateFaults) {
  const std::string transcript = Heading() + DnsOk() + CertHeading() + " [ Downloaded fingerprints ]\n" +
                                 ThreeTimes("Failed to access URL: 127.0.0.1 Status: N/A\n", kRetryText) +
                                 CertFailed() + FailureTail();
  for (const char* chain : {"expired", "wronghost", "untrusted"}) {
    Scenario scenario;
    scenario.site_chain = chain;
    Check({.name = std::string("pinned site with the ") + chain + " certificate",
           .scenario = scenario,
           .out = transcript,
           .log = transcript,
           .error = "diagnose failed"});
  }
}

TEST_F(FaultMatrixE2E, ResolverFaults) {
  std::vector<Row> rows;
  for (auto [name, mode] :
       {std::pair{"NXDOMAIN", DnsMode::kNxdomain}, std::pair{"SERVFAIL", DnsMode::kServfail},
        std::pair{"silent resolver", DnsMode::kSilent}, std::pair{"closed resolver port", DnsMode::kClosed}}) {
    Scenario scenario;
    scenario.dns = mode;
    rows.push_back({.name = name,
                    .scenario = scenario,
                    .out = DnsFailing(),
                    .log = DnsFailing(),
                    .error = "diagnose failed"});
  }
  for (const Row& row : rows) Check(row);
}

// The fingerprint download's own connection set-up limits; its error names the limit.
TEST_F(FaultMatrixE2E, FingerprintDownloadSetUpLimits) {
  for (auto [kind, cause] :
       {std::pair{"full", "connect limit (" + kSetUpLimitText + ") reached: no connection to "},
        std::pair{"silent", "TLS handshake limit (" + kSetUpLimitText + ") reached with "}}) {
    Scenario scenario;
    scenario.cdn_socket = kind;
    testing::TestWorld world(scenario);
    std::string transcript = Heading() + DnsOk() + CertHeading() + "Error loading fingerprints: Get \"" +
                             world.targets().fingerprints_url + "\": " + cause + CdnEndpoint(world) + "\n" +
                             CertFailed() + FailureTail();
    Check(world, {.name = std::string("CDN ") + kind,
                  .scenario = scenario,
                  .timings = SetUpLimits(),
                  .out = transcript,
                  .log = transcript,
                  .error = "diagnose failed"});
  }
}

// A proxy that refuses, drops SYNs or never opens the tunnel, on the road to the CDN named
// by its test name. The fingerprint list comes through the proxy; the pinned site and the
// services never do. The same proxy is never asked for the world's loopback addresses: that
// run passes.
TEST_F(FaultMatrixE2E, ProxyFaults) {
  using testing::DeadListener;
  DeadListener refusing(DeadListener::Kind::kRefusing);
  DeadListener full(DeadListener::Kind::kFull);
  DeadListener silent(DeadListener::Kind::kSilent);
  ASSERT_EQ(refusing.error() + full.error() + silent.error(), "");
  auto at = [](const DeadListener& l) { return "127.0.0.1 port " + std::to_string(l.port()); };
  Scenario proxied;
  proxied.proxied_names = true;
  testing::TestWorld named(proxied);
  testing::TestWorld loopback(Scenario{});
  const std::string cdn = CdnEndpoint(named);
  struct Case {
    const char* name;
    const DeadListener& proxy;
    std::string cause;
  };
  for (const Case& c :
       {Case{"proxy refusing connections", refusing,
             "could not reach proxy " + at(refusing) + ": connection refused"},
        Case{"proxy dropping SYNs", full,
             "connect limit (" + kSetUpLimitText + ") reached: no connection to proxy " + at(full)},
        Case{"proxy never opening the tunnel", silent,
             "TLS handshake limit (" + kSetUpLimitText + ") reached: proxy " + at(silent) +
                 " opened no tunnel to " + cdn}}) {
    const std::string proxy = "http://" + c.proxy.address();
    const std::string transcript = Heading() + DnsOk() + CertHeading() + "Error loading fingerprints: Get \"" +
                                   named.targets().fingerprints_url + "\": " + c.cause + "\n" + CertFailed() +
                                   FailureTail();
    Row row{.name = c.name,
            .timings = SetUpLimits(),
            .env = {{"https_proxy", proxy},
                    {"HTTPS_PROXY", proxy},
                    {"ALL_PROXY", proxy},
                    {"no_proxy", std::nullopt},
                    {"NO_PROXY", std::nullopt}},
            .out = transcript,
            .log = transcript,
            .error = "diagnose failed"};
    Check(named, row);
    row.name += ", loopback targets";
    row.out = row.log = Passing();
    row.error = "";
    Check(loopback, row);
  }
}

TEST_F(FaultMatrixE2E, TracerouteFaults) {
  diagnose::DiagnoseTimings short_limit;
  short_limit.traceroute_limit = 1s;
  std::vector<Row> rows;
  struct Case {
    const char* name;
    TracerouteMode mode;
    diagnose::DiagnoseTimings timings;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"missing", TracerouteMode::kMissing, {}, testing::TracerouteModeError(TracerouteMode::kMissing)},
           {"failing", TracerouteMode::kFailing, {}, testing::TracerouteModeError(TracerouteMode::kFailing)},
           // Killed at its limit: the kill is reported, not the limit.
           {"hanging past its limit", TracerouteMode::kHanging, short_limit,
            testing::CommandFailedText("", "signal: killed")},
       }) {
    Scenario scenario;
    scenario.traceroute = c.mode;
    std::string transcript = TracerouteFailing(c.error);
    rows.push_back({.name = c.name,
                    .scenario = scenario,
                    .timings = c.timings,
                    .out = transcript,
                    .log = transcript,
                    .error = "diagnose failed"});
  }
  for (const Row& row : rows) Check(row);
}

TEST_F(FaultMatrixE2E, LogFileFaults) {
  std::vector<Row> rows = {
      {.name = "missing directory",
       .log_path = "missing/diagnose.log",
       .error = "failed to open log file: unable to open " + work_.Path("missing/diagnose.log") +
                ": no such file or directory"},
      {.name = "a directory",
       .log_path = "dir",
       .error = "failed to open log file: unable to open " + work_.Path("dir") + ": is a directory"},
      // Every write to the log fails; standard output still has the whole transcript.
      {.name = "full file system", .log_path = "/dev/full", .out = Passing()},
  };
  ::mkdir(work_.Path("dir").c_str(), 0755);
  if (std::optional<std::string> read_only = ReadOnlyDirectory()) {
    std::string path = *read_only + "/diagnose.log";
    rows.push_back({.name = "read-only file system",
                    .log_path = path,
                    .error = "failed to open log file: unable to open " + path + ": read-only file system"});
  }
  if (::geteuid() != 0) {
    work_.WriteFile("locked.log", "", 0444);
    rows.push_back(
        {.name = "no permission",
         .log_path = "locked.log",
         .error = "failed to open log file: unable to open " + work_.Path("locked.log") + ": permission denied"});
  }
  for (const Row& row : rows) Check(row);
}

// Every write to the log fails: it stands at the process's file-size limit. Standard output
// still has the whole transcript, and the run its own result.
TEST_F(FaultMatrixE2E, LogWritesFail) {
  constexpr rlim_t kLimit = 64 * 1024;
  std::string earlier;
  while (earlier.size() < kLimit) earlier += "earlier run\n";
  earlier.resize(kLimit);
  work_.WriteFile("full.log", earlier);
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limited = saved;
  limited.rlim_cur = kLimit;
  // A write past the limit then fails with EFBIG instead of ending the process.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  Check({.name = "log at the file-size limit", .log_path = "full.log", .out = Passing(), .log = earlier});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
}

}  // namespace
}  // namespace corvanta
