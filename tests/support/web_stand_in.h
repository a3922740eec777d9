#pragma once

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/watched_process.h"

namespace corvanta::testing {

// HTTPS servers on loopback from testworld/world.py, each answering per path as a scenario
// says (the format is described in that file). Stopped when the object goes.
class WebStandIn {
 public:
  // Starts the servers; `dir` holds the scenario file.
  WebStandIn(const nlohmann::json& scenario, const TempDir& dir);
  ~WebStandIn();
  WebStandIn(const WebStandIn&) = delete;
  WebStandIn& operator=(const WebStandIn&) = delete;

  // Empty once every server listens; else what went wrong.
  const std::string& failure() const { return failure_; }
  // The port the n-th server of the scenario listens on (useful with port 0).
  int port(size_t server) const { return server < ports_.size() ? ports_[server] : 0; }
  // The n-th UDP port: silent ones first, then SERVFAIL, then closed ones.
  int udp_port(size_t n) const { return n < udp_ports_.size() ? udp_ports_[n] : 0; }

  // Waits until a request whose log line contains `text` has arrived.
  bool WaitForRequest(const std::string& text, std::chrono::milliseconds timeout);
  // The request log, one "request HOST:PORT METHOD PATH" line per request.
  std::vector<std::string> Requests();

 private:
  std::unique_ptr<WatchedProcess> process_;
  std::vector<int> ports_;
  std::vector<int> udp_ports_;
  std::string failure_;
};

// A server of the test PKI: `chain` "site" carries the pinned key, "other" does not.
nlohmann::json TlsServerEntry(const std::string& host, int port, const std::string& chain = "site");

// Bytes in the stand-in's text form: each byte one character, U+0000 to U+00FF.
std::string ByteText(const std::string& bytes);

// What an endpoint does with a request (the behaviours of testworld/https_stub.py).
namespace endpoint {
nlohmann::json Respond(int status, const std::string& body = "ok\n");
nlohmann::json Redirect(const std::string& location);
// `hops` redirects in all: through the same path with ?hop=1, ?hop=2, ..., then to `location`.
nlohmann::json RedirectChain(int hops, const std::string& location);
nlohmann::json ResetMidBody(int status = 200);
nlohmann::json Stall();
nlohmann::json Big(int64_t length, int status = 200);  // a body of `length` bytes
// A body that never ends: until the connection closes, or in chunks.
nlohmann::json Endless(bool chunked = false, int status = 200);
// `bytes` as they are instead of an answer, then the connection is closed.
nlohmann::json Raw(const std::string& bytes);
// The n-th request gets the n-th step; the last one repeats.
nlohmann::json Sequence(const std::vector<nlohmann::json>& steps);
}  // namespace endpoint

}  // namespace corvanta::testing
