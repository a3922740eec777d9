#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "app/diagnose/run_targets.h"
#include "tests/support/bugsnag_collector.h"
#include "tests/support/dead_listener.h"
#include "tests/support/family_watch.h"
#include "tests/support/temp_dir.h"
#include "tests/support/watched_process.h"
#include "tests/support/web_stand_in.h"
#include "vantlib/base/unique_fd.h"

// The local test world: a DNS server for the vendor's names, HTTPS servers for the
// certificate test site, the CDN and the 20 service URLs, and a traceroute on PATH. Started
// by the constructor, stopped by the destructor; loopback only, every stand-in on a free port,
// so that worlds run side by side. A run aims at them through targets(): handed in by a test
// that runs the diagnosis itself, read from the file that ToolEnvironment() names by the
// test-world build.
namespace corvanta::testing {

// kClosed: the resolver's port takes no query (world.py holds it), so the kernel answers port
// unreachable.
enum class DnsMode { kAnswer, kNxdomain, kServfail, kSilent, kClosed };
// kFailingWithCrashWords fails with "panic:" and "fatal error:" inside its output's one line;
// kStuck prints the fixed stand-in's output, then never ends; kGated prints the fixed output
// once the test opens the gate (TestWorld::OpenTracerouteGate), so the test knows that
// everything from the traceroute on is written after whatever it did before; kTelling is
// kFixed that first writes the environment it was given (TestWorld::TracerouteEnvironment);
// kFlooding prints 30 MB of hops, then an error, and fails; kSpawning starts a process of its
// own and waits with it until killed (TestWorld::TracerouteFamily tells when both run and
// when both have ended).
enum class TracerouteMode {
  kReal,
  kFixed,
  kMissing,
  kFailing,
  kFailingWithCrashWords,
  kFlooding,
  kHanging,
  kStuck,
  kGated,
  kTelling,
  kSpawning
};

struct Scenario {
  DnsMode dns = DnsMode::kAnswer;
  // The test PKI's chains: "site" carries the pinned key; "other" is trusted but not pinned;
  // "rogue" is trusted through another intermediate, not pinned, and has the pinned site's
  // certificate appended; "wronghost", "expired" and "untrusted" fail ordinary verification.
  std::string site_chain = "site";
  nlohmann::json site;                        // the pinned site's answer; null: 200
  nlohmann::json fingerprints;                // the CDN's answer; null: a valid list
  std::map<int, nlohmann::json> services;     // 1-based URL number -> behaviour; default 200
  std::map<int, std::string> service_chains;  // 1-based URL number -> certificate; default "site"
  // Ports that never serve (world.py): "silent" completes connections and never speaks, "full"
  // leaves SYNs unanswered, "refusing" refuses them. Empty: the server serves.
  std::string cdn_socket;
  std::map<int, std::string> service_sockets;  // 1-based URL number -> "silent", "full" or "refusing"
  std::map<int, std::string> service_garbage;  // 1-based URL number -> bytes sent instead of TLS
  nlohmann::json plain_http;                   // the answer of a plain-HTTP page at PlainHttpUrl(); null: none
  TracerouteMode traceroute = TracerouteMode::kFixed;
  // The targets name the CDN and the services by their test names (Tinyproxy::ProxiedName)
  // instead of their loopback addresses, which the tool never reaches through a proxy: with
  // a proxy in the environment, they go through it. The pinned site keeps its address.
  bool proxied_names = false;
};

// The fixed traceroute stand-in's output as the transcript shows it.
std::string FixedTracerouteOutput();
// The flooding stand-in (TracerouteMode::kFlooding, which exits with 1): its script, for a PATH
// that finds yes and head in /usr/bin or /bin, and its output as a capture keeps it.
std::string FloodingTracerouteScript(int exit_status);
std::string FloodingTracerouteKept();
// The error of a command that failed: what it printed, then how it ended ("exit status 2",
// "signal: killed", why it could not start).
std::string CommandFailedText(std::string_view output, std::string_view ending);
// The error of a traceroute stand-in that fails on its own (kMissing, kFailing,
// kFailingWithCrashWords) when the target is 127.0.0.1.
std::string TracerouteModeError(TracerouteMode mode);

class TestWorld {
 public:
  explicit TestWorld(const Scenario& scenario);
  ~TestWorld();
  TestWorld(const TestWorld&) = delete;
  TestWorld& operator=(const TestWorld&) = delete;

  // Empty when every stand-in started; else what went wrong.
  const std::string& failure() const { return failure_; }

  // The host and the path of the n-th (1-based) service URL.
  static std::string ServiceHost(int n);
  static std::string ServicePath(int n);
  // The plain-HTTP page of Scenario::plain_http, as a scenario's answers name it (its port is
  // known once the world runs), and as it is then.
  static std::string PlainHttpLocation();
  std::string PlainHttpUrl() const;

  // Where a run in this world aims; no log path.
  const diagnose::RunTargets& targets() const { return targets_; }
  // Error reports of the programs run in this world go to `collector` from now on; until then
  // to a port that refuses them.
  void ReportTo(const BugsnagCollector& collector);

  // Waits until a request whose log line contains `text` has arrived.
  bool WaitForRequest(const std::string& text, std::chrono::milliseconds timeout);
  // The request log: "request HOST:PORT METHOD PATH".
  std::vector<std::string> Requests();

  // An environment for the tool in this world: `extra` entries, PATH per the traceroute
  // mode, HOME, and the file of the world's targets. Its error reports go as ReportTo says.
  std::vector<std::string> ToolEnvironment(const std::vector<std::string>& extra = {}) const;

  const TempDir& dir() const { return dir_; }
  // The tool's PATH in this world: where its traceroute comes from.
  const std::string& tool_path() const { return path_; }

  // The environment a kTelling traceroute was given, one "NAME=value" a line.
  std::string TracerouteEnvironment() const;

  // Lets a kGated traceroute go on (now, or when it starts).
  void OpenTracerouteGate();

  // A kSpawning traceroute and the process it started.
  FamilyWatch& TracerouteFamily() { return *family_; }

  // Processes still running with this world's tool environment (the tool, its crash
  // monitor, the commands it started), as "PID COMMAND" lines.
  std::vector<std::string> LeftoverProcesses() const;

 private:
  void StartDns(DnsMode mode);
  void StartWeb(const Scenario& scenario);
  void PrepareTraceroute(TracerouteMode mode);
  void AimTargets(int resolver_port, bool proxied_names);
  void WriteTargets();

  TempDir dir_;
  DeadListener refused_reports_{DeadListener::Kind::kRefusing};
  int reports_port_ = 0;
  diagnose::RunTargets targets_;
  std::string targets_entry_;
  std::string failure_;
  std::string path_;
  int dns_port_ = 0;
  std::unique_ptr<WatchedProcess> dns_;
  std::unique_ptr<WebStandIn> web_;
  // Held open once the gate is open: a FIFO keeps what was written only while it is open.
  vantlib::UniqueFd gate_;
  std::unique_ptr<FamilyWatch> family_;
};

// Runs the test-world build of the tool with `args` in `cwd` and waits for it.
ExitInfo RunTool(const TestWorld& world, const std::vector<std::string>& args, const std::string& cwd,
                 const std::vector<std::string>& extra_env = {});

// Starts the test-world build in `cwd` without waiting; its standard output is read line by
// line (WaitForLine) and its standard error collected.
std::unique_ptr<WatchedProcess> StartTool(const TestWorld& world, const std::vector<std::string>& args,
                                          const std::string& cwd, const std::vector<std::string>& extra_env = {});
// Waits (at most `timeout`) for a started tool and for the end of its outputs, which the
// crash monitor process relays after the tool itself has exited.
ExitInfo FinishTool(WatchedProcess& tool, std::chrono::milliseconds timeout);

// Replaces each log line's "time" value by "<time>" so standard error can be compared.
std::string MaskLogTimes(const std::string& text);

}  // namespace corvanta::testing
