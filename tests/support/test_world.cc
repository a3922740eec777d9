#include "tests/support/test_world.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "app/build_settings.h"
#include "app/diagnose/diagnose_command.h"
#include "tests/support/tinyproxy.h"
#include "tests/support/tool_targets.h"
#include "vantlib/base/bounded_text.h"
#include "vantlib/command/process.h"

namespace corvanta::testing {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kStartLimit = 20s;
// The servers of world.json in order: the pinned site, the CDN, the service URLs, then the
// plain-HTTP page.
constexpr size_t kSiteServer = 0;
constexpr size_t kCdnServer = 1;
// Last in the list, so leaving the page out shifts no other index. With 20 service URLs, these
// take 2 to 21 and the page is 22.
constexpr size_t kPlainHttpServer = 2 + kConnectivityUrlsCount;
const char* const kPlainHttpPath = "/plain";
const char* const kDnsmasq = "/usr/sbin/dnsmasq";
// A free port may be taken by another program between its choice and dnsmasq's bind.
constexpr int kDnsAttempts = 5;

struct UrlParts {
  std::string host;
  int port = 443;
  std::string path;
};

// The test-world settings hold plain https://HOST:PORT/PATH URLs.
UrlParts SplitUrl(std::string_view url) {
  UrlParts parts;
  url.remove_prefix(url.find("://") + 3);
  size_t slash = url.find('/');
  std::string_view authority = url.substr(0, slash);
  parts.path = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
  if (size_t q = parts.path.find('?'); q != std::string::npos) parts.path.resize(q);
  size_t colon = authority.rfind(':');
  parts.host = std::string(authority.substr(0, colon));
  if (colon != std::string_view::npos) parts.port = std::stoi(std::string(authority.substr(colon + 1)));
  return parts;
}

// A server at the host of `at` on a free port.
Json TlsServer(const UrlParts& at, const std::string& chain) { return TlsServerEntry(at.host, 0, chain); }

// `url` with the port of its authority replaced by `port`; everything else as written.
std::string WithPort(const std::string& url, int port) {
  size_t host = url.find("://") + 3;
  size_t end = url.find_first_of("/?#", host);
  if (end == std::string::npos) end = url.size();
  size_t colon = url.rfind(':', end);
  size_t from = colon != std::string::npos && colon >= host ? colon : end;
  return url.substr(0, from) + ":" + std::to_string(port) + url.substr(end);
}

// A UDP port of 127.0.0.1 that nothing held when asked.
int FreeUdpPort() {
  // Binding to port 0 lets the kernel choose, and getsockname tells what it chose. The socket
  // closes on return, which frees the port for dnsmasq but also for anyone else. Returns 0 when a
  // call fails.
  vantlib::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd.get() < 0 || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

}  // namespace

std::string FixedTracerouteOutput() {
  return "traceroute to 127.0.0.1 (127.0.0.1), 30 hops max, 60 byte packets\n"
         " 1  localhost (127.0.0.1)  0.051 ms  0.012 ms  0.009 ms\n";
}

namespace {
// Ten bytes with the line feed, which the size given below and the arithmetic of
// FloodingTracerouteKept rest on.
const std::string kFloodHop = " 9  * * *\n";
constexpr size_t kFloodHops = 3'000'000;  // 30 MB
const std::string kFloodLast = "traceroute: unreachable\n";
}  // namespace

std::string FloodingTracerouteScript(int exit_status) {
  // yes and echo add a line feed of their own, so the one in each constant is cut off first. The
  // error is printed after the pipeline has ended, which makes it the last line.
  return "yes '" + kFloodHop.substr(0, kFloodHop.size() - 1) + "' | head -n " + std::to_string(kFloodHops) +
         "\necho '" + kFloodLast.substr(0, kFloodLast.size() - 1) + "' >&2\nexit " + std::to_string(exit_status) +
         "\n";
}

std::string FloodingTracerouteKept() {
  // The capture keeps the end of the output, and just whole hops count. Were the limit 1000 bytes,
  // the last line would take 24, leaving 976 for 97 hops; the note would then report 2,999,903
  // hops of ten bytes, 29,999,030 bytes, as cut.
  const size_t hops_kept = (vantlib::command::kMaxCapturedOutput - kFloodLast.size()) / kFloodHop.size();
  std::string kept = vantlib::text::CutNote((kFloodHops - hops_kept) * kFloodHop.size()) + "\n";
  for (size_t i = 0; i < hops_kept; ++i) kept += kFloodHop;
  return kept + kFloodLast;
}

std::string CommandFailedText(std::string_view output, std::string_view ending) {
  // The line feed after `output` is added even if the output is empty or ends with one, so an
  // empty line then precedes the ending.
  return "failed to execute command; output:\n" + std::string(output) + "\n" + std::string(ending);
}

std::string TracerouteModeError(TracerouteMode mode) {
  switch (mode) {
    case TracerouteMode::kMissing:
      return CommandFailedText("", "exec: \"traceroute\": executable file not found in $PATH");
    case TracerouteMode::kFailing:
      return CommandFailedText(
          "127.0.0.1: Name or service not known\n"
          "Cannot handle \"host\" cmdline arg `127.0.0.1' on position 1 (argc 1)\n",
          "exit status 2");
    case TracerouteMode::kFailingWithCrashWords:
      return CommandFailedText("hop 1: panic: no reply, fatal error: unreachable\n", "exit status 2");
    default:
      return "";
  }
}

// reports_port_ reads refused_reports_, which therefore has to stay declared before it. DNS comes
// before the web servers because StartWeb ends by aiming the targets, which needs the resolver's
// port.
TestWorld::TestWorld(const Scenario& scenario) : reports_port_(refused_reports_.port()) {
  failure_ = refused_reports_.error();
  PrepareTraceroute(scenario.traceroute);
  if (failure_.empty()) StartDns(scenario.dns);
  if (failure_.empty()) StartWeb(scenario);
  // Even for a world that failed: a tool run in it must not fall back to the build's targets.
  WriteTargets();
}

TestWorld::~TestWorld() {
  OpenTracerouteGate();  // a traceroute still waiting at it ends
  web_.reset();
  if (dns_) dns_->Stop();
}

// `n` starts at 1, so URL 1 is element 0; at() throws for a number out of range.
std::string TestWorld::ServiceHost(int n) { return SplitUrl(Settings().connectivity_urls.at(n - 1)).host; }
std::string TestWorld::ServicePath(int n) { return SplitUrl(Settings().connectivity_urls.at(n - 1)).path; }
std::string TestWorld::PlainHttpLocation() {
  // world.py puts the port of that server in place of the token.
  return "http://127.0.0.1:{port:" + std::to_string(kPlainHttpServer) + "}" + kPlainHttpPath;
}
std::string TestWorld::PlainHttpUrl() const {
  // Meaningful only if the scenario set plain_http, since otherwise no server has this index. Port
  // 0 stands in while no web server runs.
  return "http://127.0.0.1:" + std::to_string(web_ ? web_->port(kPlainHttpServer) : 0) + kPlainHttpPath;
}

void TestWorld::ReportTo(const BugsnagCollector& collector) {
  reports_port_ = collector.port();
  WriteTargets();
}

void TestWorld::StartDns(DnsMode mode) {
  // world.py swallows, fails or refuses the queries instead
  if (mode == DnsMode::kSilent || mode == DnsMode::kServfail || mode == DnsMode::kClosed) return;
  std::string domain(Settings().dns_probe_name);
  std::string answer = mode == DnsMode::kAnswer ? "127.0.0.1" : "";  // empty: NXDOMAIN
  for (int attempt = 0; attempt < kDnsAttempts; ++attempt) {
    dns_port_ = FreeUdpPort();
    WatchedProcess::Options options;
    // The options shut out the machine's own configuration, hosts file and upstream servers, so
    // the answer for the probe name comes from --address alone. --bind-interfaces binds just the
    // loopback address instead of the wildcard, so that several instances can run at once on
    // different ports.
    options.argv = {kDnsmasq,
                    "--keep-in-foreground",
                    "--no-resolv",
                    "--no-hosts",
                    "--conf-file=/dev/null",
                    "--pid-file=",
                    "--port=" + std::to_string(dns_port_),
                    "--listen-address=127.0.0.1",
                    "--bind-interfaces",
                    "--log-facility=-",
                    "--user=root",
                    "--address=/" + domain + "/" + answer};
    // dnsmasq logs to standard error here (--log-facility=-), while WaitForLine looks for the
    // start message in the standard output.
    options.stderr_to_stdout = true;
    dns_ = std::make_unique<WatchedProcess>(options);
    // A port taken meanwhile ends dnsmasq at once, which ends its output.
    if (dns_->WaitForLine([](const std::string& l) { return l.find("started, version") != std::string::npos; },
                          kStartLimit)) {
      // Drops the message of an earlier attempt; left in place, it would keep the constructor from
      // starting the web servers.
      failure_.clear();
      return;
    }
    failure_ = "dnsmasq did not start on port " + std::to_string(dns_port_);
    for (const auto& line : dns_->Lines()) failure_ += "\n" + line;
    dns_->Stop();
  }
}

void TestWorld::StartWeb(const Scenario& scenario) {
  // The order of the entries is a contract: the index constants and AimTargets find each server's
  // port by its position.
  Json servers = Json::array();

  Json site = TlsServer(SplitUrl(Settings().certificate_test_url), scenario.site_chain);  // kSiteServer
  site["default"] = scenario.site.is_null() ? endpoint::Respond(200, "corvanta\n") : scenario.site;
  servers.push_back(site);

  UrlParts cdn_at = SplitUrl(Settings().fingerprints_url);
  Json cdn = TlsServer(cdn_at, "site");  // kCdnServer
  if (!scenario.cdn_socket.empty()) cdn["socket"] = scenario.cdn_socket;
  // A list with a single entry, pairing the probe name with the pinned fingerprint of the build
  // settings.
  Json list = Json::array(
      {{{"domain", std::string(Settings().dns_probe_name)}, {"fp", std::string(Settings().pinned_fingerprint)}}});
  cdn["routes"][cdn_at.path] =
      scenario.fingerprints.is_null() ? endpoint::Respond(200, list.dump()) : scenario.fingerprints;
  servers.push_back(cdn);

  // `n` is the 1-based number the scenario's maps are keyed by, so service n becomes server n + 1:
  // the site and the CDN come before it.
  for (int n = 1; n <= static_cast<int>(Settings().connectivity_urls.size()); ++n) {
    UrlParts at = SplitUrl(Settings().connectivity_urls.at(n - 1));
    auto chain = scenario.service_chains.find(n);
    Json server = TlsServer(at, chain == scenario.service_chains.end() ? "site" : chain->second);
    auto scripted = scenario.services.find(n);
    server["routes"][at.path] = scripted == scenario.services.end() ? endpoint::Respond(200) : scripted->second;
    // A second page for each service, say "/check.moved" next to "/check", that a scripted
    // redirect can lead to.
    server["routes"][at.path + ".moved"] = endpoint::Respond(200, "moved here\n");
    if (auto socket = scenario.service_sockets.find(n); socket != scenario.service_sockets.end()) {
      server["socket"] = socket->second;
    }
    if (auto garbage = scenario.service_garbage.find(n); garbage != scenario.service_garbage.end()) {
      // Arbitrary bytes need not be valid UTF-8, which a JSON string must be, hence the
      // conversion.
      server["garbage"] = ByteText(garbage->second);
    }
    servers.push_back(server);
  }

  if (!scenario.plain_http.is_null()) {  // kPlainHttpServer
    servers.push_back(
        Json{{"host", "127.0.0.1"}, {"port", 0}, {"routes", Json{{kPlainHttpPath, scenario.plain_http}}}});
  }

  Json world{{"servers", servers}};
  // One address, with the port left open. At most one of the three keys below is set, so the
  // chosen port is always udp_port(0).
  const Json resolver = Json::array({Json::array({"127.0.0.1", 0})});
  if (scenario.dns == DnsMode::kSilent) world["udp_silent"] = resolver;
  if (scenario.dns == DnsMode::kServfail) world["udp_servfail"] = resolver;
  if (scenario.dns == DnsMode::kClosed) world["udp_closed"] = resolver;
  web_ = std::make_unique<WebStandIn>(world, dir_);
  failure_ = web_->failure();
  if (!failure_.empty()) return;
  // Possible only now, as the ports were chosen when the servers started. A failed start returns
  // earlier and leaves targets_ without addresses in this world.
  AimTargets(dns_ ? dns_port_ : web_->udp_port(0), scenario.proxied_names);
}

void TestWorld::AimTargets(int resolver_port, bool proxied_names) {
  auto named = [&](const std::string& url) { return proxied_names ? Tinyproxy::ProxiedUrl(url) : url; };
  // Starts from the built-in targets and changes only where they point; the probe name, the
  // traceroute target and the URL paths stay as built. The port is replaced before the URL is
  // given its proxied name, so that name carries the real port.
  targets_ = diagnose::BuiltInTargets();
  targets_.public_resolver = "127.0.0.1:" + std::to_string(resolver_port);
  targets_.certificate_test_url = WithPort(targets_.certificate_test_url, web_->port(kSiteServer));
  targets_.fingerprints_url = named(WithPort(targets_.fingerprints_url, web_->port(kCdnServer)));
  for (size_t i = 0; i < targets_.connectivity_urls.size(); ++i) {
    targets_.connectivity_urls[i] = named(WithPort(targets_.connectivity_urls[i], web_->port(2 + i)));
  }
}

void TestWorld::WriteTargets() {
  // The entries for error reports come first and the world's own are merged in. The file is always
  // written whole, so ReportTo can change the port by calling this again.
  Json targets = ReportTargets(reports_port_);
  targets.update(Json{{"public_resolver", targets_.public_resolver},
                      {"dns_probe_name", targets_.dns_probe_name},
                      {"certificate_test_url", targets_.certificate_test_url},
                      {"fingerprints_url", targets_.fingerprints_url},
                      {"connectivity_urls", targets_.connectivity_urls},
                      {"traceroute_target", targets_.traceroute_target},
                      // none: a test plants one where it wants it
                      {"agent_config_path", dir_.Path("AgentConfig.plist")}});
  targets_entry_ = TargetsEntry(dir_, "targets.json", targets);
}

void TestWorld::PrepareTraceroute(TracerouteMode mode) {
  std::string bin = dir_.Path("bin");
  ::mkdir(bin.c_str(), 0755);
  // Like the real one: the heading on standard error, the hops on standard output.
  const std::string fixed_output =
      "echo \"traceroute to $1 ($1), 30 hops max, 60 byte packets\" >&2\n"
      "echo \" 1  localhost ($1)  0.051 ms  0.012 ms  0.009 ms\"\n";
  switch (mode) {
    case TracerouteMode::kReal:
      path_ = "/usr/sbin:/usr/bin:/sbin:/bin";
      return;
    case TracerouteMode::kMissing:
      path_ = bin;
      return;
    case TracerouteMode::kFixed:
      dir_.WriteScript("bin/traceroute", fixed_output);
      break;
    case TracerouteMode::kFailing:
      // Escaped twice, for C++ and for the shell: the shell sees \" and \`, so it prints the
      // quotes and the backtick instead of ending the string or starting a command substitution.
      dir_.WriteScript("bin/traceroute",
                       "echo \"$1: Name or service not known\" >&2\n"
                       "echo \"Cannot handle \\\"host\\\" cmdline arg \\`$1' on position 1 (argc 1)\" >&2\n"
                       "exit 2\n");
      break;
    case TracerouteMode::kFailingWithCrashWords:
      dir_.WriteScript("bin/traceroute",
                       "echo \"hop 1: panic: no reply, fatal error: unreachable\" >&2\nexit 2\n");
      break;
    case TracerouteMode::kFlooding:
      dir_.WriteScript("bin/traceroute", FloodingTracerouteScript(1));
      break;
    case TracerouteMode::kStuck:
      // exec lets sleep take over the shell's process, so killing the traceroute leaves no child
      // behind.
      dir_.WriteScript("bin/traceroute", fixed_output + "exec sleep 600\n");
      break;
    case TracerouteMode::kGated:
      ::mkfifo(dir_.Path("traceroute-gate").c_str(), 0600);
      // The shell blocks on opening the FIFO until a writer appears, and then in read until a
      // whole line arrives, so nothing is printed before the gate opens.
      dir_.WriteScript("bin/traceroute", "read go < '" + dir_.Path("traceroute-gate") + "'\n" + fixed_output);
      break;
    case TracerouteMode::kTelling:
      // The environment is written before the output, so once the first line shows, the file is
      // complete.
      dir_.WriteScript("bin/traceroute", "env > '" + dir_.Path("traceroute-environment") + "'\n" + fixed_output);
      break;
    case TracerouteMode::kSpawning:
      // Set in this mode alone; TracerouteFamily dereferences it and must not be called in others.
      family_ = std::make_unique<FamilyWatch>(dir_.Path("traceroute-family"));
      dir_.WriteScript("bin/traceroute", family_->SpawningScript());
      break;
    case TracerouteMode::kHanging:
      // Silent, so a kill at any moment leaves the same (empty) output behind.
      dir_.WriteScript("bin/traceroute", "exec sleep 600\n");
      break;
  }
  path_ = bin + ":/usr/bin:/bin";
}

std::string TestWorld::TracerouteEnvironment() const { return ReadFileText(dir_.Path("traceroute-environment")); }

void TestWorld::OpenTracerouteGate() {
  // Further calls do nothing, so the destructor may call this after a test did. In a world without
  // a gate there is no FIFO to open; open fails, as it does not create one, and gate_ stays unset.
  if (gate_.get() >= 0) return;
  // Read and write: opening does not wait for the traceroute to open its end.
  gate_.reset(::open(dir_.Path("traceroute-gate").c_str(), O_RDWR | O_CLOEXEC));
  // The line feed completes the script's read; if the script has not started yet, it waits in the
  // FIFO as long as gate_ is held.
  if (gate_.get() >= 0) (void)!::write(gate_.get(), "\n", 1);
}

bool TestWorld::WaitForRequest(const std::string& text, std::chrono::milliseconds timeout) {
  return web_ && web_->WaitForRequest(text, timeout);
}

std::vector<std::string> TestWorld::Requests() { return web_ ? web_->Requests() : std::vector<std::string>{}; }

std::vector<std::string> TestWorld::ToolEnvironment(const std::vector<std::string>& extra) const {
  std::vector<std::string> env = extra;
  // HOME is the world's own directory and doubles as the mark by which LeftoverProcesses
  // recognises its processes.
  env.insert(env.end(), {"PATH=" + path_, "HOME=" + dir_.path(), "LANG=C", targets_entry_});
  return env;
}

std::vector<std::string> TestWorld::LeftoverProcesses() const {
  const std::string marker = "HOME=" + dir_.path();
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that is exiting has no environment left to read.
    std::string environ = ReadFileText(entry.path() / "environ");
    // Entries in environ end with a NUL byte. Including it keeps "/tmp/w1" from matching
    // "/tmp/w10", and requiring one in front, or the very start, keeps a variable whose name
    // merely ends in HOME from matching.
    std::string needle = marker + '\0';
    bool ours = environ.rfind(needle, 0) == 0 || environ.find('\0' + needle) != std::string::npos;
    if (!ours) continue;
    std::string comm = ReadFileText(entry.path() / "comm");
    found.push_back(name + " " + comm.substr(0, comm.find('\n')));
  }
  return found;
}

std::unique_ptr<WatchedProcess> StartTool(const TestWorld& world, const std::vector<std::string>& args,
                                          const std::string& cwd, const std::vector<std::string>& extra_env) {
  WatchedProcess::Options options;
  options.argv = {CORVANTA_TESTWORLD_TOOL};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = world.ToolEnvironment(extra_env);
  options.cwd = cwd;
  options.collect_stderr = true;
  return std::make_unique<WatchedProcess>(options);
}

ExitInfo FinishTool(WatchedProcess& tool, std::chrono::milliseconds timeout) {
  ExitInfo info;
  // The limit applies to the exit and then again to the end of the output, so a call can take
  // about twice `timeout`: up to 600 s from RunTool.
  std::optional<int> status = tool.Wait(timeout);
  if (status) {
    info.SetWaitStatus(*status);
  } else {
    info.timed_out = true;
  }
  // After a timeout the tool is stopped without waiting for its output. If it exited but something
  // still holds its output open, it is stopped as well, yet timed_out stays false and the exit
  // status is kept. The texts are read afterwards and hold what had arrived.
  if (!status || !tool.WaitForOutputEnd(timeout)) tool.Stop();
  info.out = tool.OutputText();
  info.err = tool.ErrorText();
  return info;
}

ExitInfo RunTool(const TestWorld& world, const std::vector<std::string>& args, const std::string& cwd,
                 const std::vector<std::string>& extra_env) {
  auto tool = StartTool(world, args, cwd, extra_env);
  return FinishTool(*tool, 300s);
}

std::string MaskLogTimes(const std::string& text) {
  // Built once, on first use. The match ends at the next quote, so
  // "time":"12:00:01","level":"info" loses only the time and the fields after it stay.
  static const std::regex time_field(R"re("time":"[^"]*")re");
  return std::regex_replace(text, time_field, R"("time":"<time>")");
}

}  // namespace corvanta::testing
