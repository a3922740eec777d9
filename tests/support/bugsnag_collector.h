#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/fixed_ports_turn.h"
#include "tests/support/temp_dir.h"

namespace corvanta::testing {

// The local stand-in for the error-monitoring service (testworld/collector.py): records every
// request with its path, headers and JSON body. Stopped when dropped.
class BugsnagCollector {
 public:
  enum class Mode { kAccept, kFail, kStall };
  // kTestWorld: the fixed loopback port where the test-world settings send reports and
  // sessions, for a test whose programs report on their own; the collector holds the
  // machine's FixedPortsTurn while it lives. kAnyPort: a free port, for a test that hands
  // the URL to the notifier itself (such collectors may run side by side).
  enum class Place { kTestWorld, kAnyPort };

  explicit BugsnagCollector(Mode mode = Mode::kAccept, Place place = Place::kTestWorld);
  ~BugsnagCollector();
  BugsnagCollector(const BugsnagCollector&) = delete;
  BugsnagCollector& operator=(const BugsnagCollector&) = delete;

  int port() const { return port_; }
  Place place() const { return place_; }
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

  Place place_;
  std::unique_ptr<FixedPortsTurn> turn_;  // first in, last out
  TempDir dir_;
  std::string log_;
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int port_ = 0;
  size_t seen_ = 0;
  std::string pending_;
};

}  // namespace corvanta::testing
