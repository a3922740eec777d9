#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"

namespace corvanta::testing {

// The local stand-in for the error-monitoring service (testworld/collector.py): records every
// request with its path, headers and JSON body. Stopped when dropped.
class BugsnagCollector {
 public:
  enum class Mode { kAccept, kFail, kStall };

  explicit BugsnagCollector(Mode mode = Mode::kAccept);
  ~BugsnagCollector();
  BugsnagCollector(const BugsnagCollector&) = delete;
  BugsnagCollector& operator=(const BugsnagCollector&) = delete;

  int port() const { return port_; }
  std::string NotifyUrl() const;    // http://127.0.0.1:PORT/
  std::string SessionsUrl() const;  // http://127.0.0.1:PORT/sessions
  // The environment entries that point the notifier here.
  std::vector<std::string> EndpointEnvironment() const;

  // Every request recorded so far, in arrival order.
  std::vector<nlohmann::json> Requests() const;
  // Only those sent to `path`.
  std::vector<nlohmann::json> RequestsTo(const std::string& path) const;
  // Waits until `count` requests in all have been recorded; false when `limit` passed first.
  bool WaitForRequests(size_t count, std::chrono::milliseconds limit);

 private:
  std::string ReadLine(std::chrono::milliseconds limit);

  TempDir dir_;
  std::string log_;
  pid_t pid_ = -1;
  int outFd_ = -1;
  int port_ = 0;
  size_t seen_ = 0;
  std::string pending_;
};

}  // namespace corvanta::testing
