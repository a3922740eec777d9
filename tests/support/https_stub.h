#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/watched_process.h"

namespace corvanta::testing {

// testworld/https_stub.py run from a test: a scriptable HTTP(S) server on loopback with an
// ephemeral port. The behaviours per path are described at the top of the script; the
// config may be replaced between requests. Killed when the object goes.
class HttpsStub {
 public:
  struct Options {
    std::string host = "127.0.0.1";
    std::string cert_chain;  // PEM chain, leaf first; empty: plain HTTP
    std::string key;         // PEM private key of the leaf
  };

  HttpsStub(const Options& options, const nlohmann::json& config);
  // Plain HTTP.
  explicit HttpsStub(const nlohmann::json& config) : HttpsStub(Options{}, config) {}

  // Empty when the server is up; the reason otherwise.
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  // "https://127.0.0.1:PORT" (or http://; IPv6 hosts in brackets), without a trailing slash.
  std::string base_url() const;
  std::string url(const std::string& path) const { return base_url() + path; }

  // Replaces the behaviours atomically; the next request reads the new ones.
  void SetConfig(const nlohmann::json& config);
  // Every request received so far, as logged (see the script).
  std::vector<nlohmann::json> Requests() const;

 private:
  Options options_;
  TempDir dir_;
  std::unique_ptr<WatchedProcess> process_;
  std::string error_;
  int port_ = 0;
};

}  // namespace corvanta::testing
