#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace corvanta::testing {

// The local stand-in for the error-monitoring service (testworld/collector.py) on a free
// loopback port: records every request with its path, headers and JSON body. A test hands
// its URLs to the notifier, or names them in the targets of the programs it starts
// (ReportingEnvironment, TestWorld::ReportTo). Stopped when dropped.
class BugsnagCollector {
 public:
  enum class Mode { kAccept, kFail, kStall };

  explicit BugsnagCollector(Mode mode = Mode::kAccept);
  ~BugsnagCollector();
  BugsnagCollector(const BugsnagCollector&) = delete;
  BugsnagCollector& operator=(const BugsnagCollector&) = delete;

  int port() const { return port_; }
  // A scratch folder that lives as long as the collector.
  const TempDir& dir() const { return dir_; }
  std::string NotifyUrl() const;    // http://127.0.0.1:PORT/
  std::string SessionsUrl() const;  // http://127.0.0.1:PORT/sessions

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
  int out_fd_ = -1;
  int port_ = 0;
  size_t seen_ = 0;
  std::string pending_;
};

}  // namespace corvanta::testing
