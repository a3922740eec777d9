#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/watched_process.h"

namespace corvanta::testing {

// A real HTTP proxy (Debian's tinyproxy) on 127.0.0.1 for proxy tests. tinyproxy cannot
// listen on port 0, so a free port is picked by binding and releasing it, and the start is
// retried on a collision. It logs to standard output. Killed when the object goes.
class Tinyproxy {
 public:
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
  bool StartOnce();

  std::optional<Login> login_;
  TempDir dir_;
  std::unique_ptr<WatchedProcess> process_;
  std::string error_;
  int port_ = 0;
};

}  // namespace corvanta::testing
