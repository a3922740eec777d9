#pragma once

#include <string>
#include <vector>

namespace corvanta::testing {

// A loopback TCP port (127.0.0.1, ephemeral) where connections do not get served:
//   kRefusing  nothing listens: every connect is refused at once;
//   kSilent    connections are completed by the kernel and never read or answered, so a
//              TLS handshake or a proxy's tunnel request waits forever;
//   kFull      the listener's accept queue is full (backlog 0, filled by connections of
//              its own, never accepted), so on Linux further SYNs go unanswered and a
//              connect waits forever.
class DeadListener {
 public:
  enum class Kind { kRefusing, kSilent, kFull };

  explicit DeadListener(Kind kind);
  ~DeadListener();
  DeadListener(const DeadListener&) = delete;
  DeadListener& operator=(const DeadListener&) = delete;

  // Empty when the port is ready; the reason otherwise.
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  // "127.0.0.1:PORT"
  std::string address() const;

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
  std::string error_;
};

}  // namespace corvanta::testing
