#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/watched_process.h"

namespace corvanta::testing {

// A real HTTP proxy (Debian's tinyproxy) on 127.0.0.1 for proxy tests. tinyproxy cannot
// listen on port 0, so a free port is picked by binding and releasing it, and the start is
// retried on a collision. It logs to standard output. Killed when the object goes.
//
// The tool never takes a proxy to a loopback address, so a test of the proxy road names its
// loopback servers by test names (ProxiedName: 127-0-0-2.proxied.test for 127.0.0.2), which
// no resolver knows. tinyproxy hands every tunnel to an upstream of its own
// (testworld/tunnel.py) without resolving the name, and the upstream maps it back.
class Tinyproxy {
 public:
  // "127.0.0.2" -> "127-0-0-2.proxied.test": a host name that is no loopback one, which this
  // proxy reaches at that loopback address.
  static std::string ProxiedName(std::string_view loopback_address);
  // The URL with its loopback host (an IPv4 literal) replaced by its ProxiedName.
  static std::string ProxiedUrl(std::string_view url);

  // With a user and a password (letters, digits, '-', '.', '_'), a request without those
  // Basic credentials is refused (tinyproxy answers a CONNECT with 401).
  struct Login {
    std::string user;
    std::string password;
  };
  explicit Tinyproxy(std::optional<Login> login = std::nullopt);

  const std::string& error() const { return error_; }
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The request lines the proxy logged so far, e.g. "CONNECT 127.0.0.1:4443 HTTP/1.1".
  std::vector<std::string> Requests() const;

 private:
  bool StartTunnel();
  bool StartOnce();

  std::optional<Login> login_;
  TempDir dir_;
  std::unique_ptr<WatchedProcess> tunnel_;  // the upstream that reaches the test names
  std::unique_ptr<WatchedProcess> process_;
  std::string error_;
  int port_ = 0;
  int tunnel_port_ = 0;
};

}  // namespace corvanta::testing
