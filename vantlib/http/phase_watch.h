#pragma once

#include <curl/curl.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "vantlib/base/error.h"
#include "vantlib/http/failure.h"
#include "vantlib/http/phase_limits.h"
#include "vantlib/http/route.h"

namespace vantlib::http {

// Watches one transfer's connection set-up from the loop that drives it and reports the
// first limit reached; lets it connect only to the first hop of its route.
//
// libcurl (7.88) publishes the connect time only once the whole connection is up, TLS
// included, so TCP is seen to be up by asking the sockets the transfer opened for their
// peer. TLS is up once libcurl reports the TLS connect or the transfer goes on to its
// request; a reused connection is up from the start. Plain http has no handshake phase.
class PhaseWatch {
 public:
  using Clock = std::chrono::steady_clock;

  PhaseWatch(const PhaseLimits& limits, const Route& route, Clock::time_point start = Clock::now());
  PhaseWatch(const PhaseWatch&) = delete;
  PhaseWatch& operator=(const PhaseWatch&) = delete;

  // Routes the transfer's socket creation through this watch, which must stay in place
  // until Detach (before the transfer is performed again). The error is libcurl's refusal
  // of the hook: the transfer must not run unwatched.
  Error Attach(CURL* easy);
  Error Detach(CURL* easy);

  // The error of the first limit reached, once it has been; none while set-up is within its
  // limits or done.
  Error Check(CURL* easy, Clock::time_point now);

  // The set-up phase in progress (connect, proxy tunnel, TLS handshake) and the limit it runs
  // under (zero when none); kNone once set-up is done.
  struct Stage {
    Phase phase = Phase::kNone;
    std::chrono::milliseconds limit{0};
  };
  Stage Current(CURL* easy, Clock::time_point now);

  // Where the latest socket of the transfer was to connect, "IP:port" ("[IPv6]:port"); empty
  // before any. libcurl names the address only of a connection that came up.
  std::string LastPeer() const;

  // Why a connection the transfer asked for was refused (CheckPeer): it went elsewhere than
  // the route's first hop. None when every connection went there.
  const Error& Refusal() const { return refusal_; }

  // How long a poll may wait: `cap`, shortened to wake at the next limit.
  std::chrono::milliseconds PollTimeout(std::chrono::milliseconds cap, Clock::time_point now) const;

 private:
  enum class State { kConnecting, kHandshaking, kUp };

  struct Socket {
    int fd = -1;
    sockaddr_storage peer{};
  };

  static curl_socket_t OpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address) noexcept;
  bool AnySocketConnected() const;
  void Advance(CURL* easy, Clock::time_point now);
  std::optional<Clock::time_point> NextLimit() const;
  Error LimitError(CURL* easy, Clock::time_point now) const;

  PhaseLimits limits_;
  Route route_;
  Clock::time_point start_;
  Clock::time_point tcp_up_{};
  State state_ = State::kConnecting;
  std::array<Socket, 8> sockets_{};  // the latest ones the transfer opened
  size_t opened_ = 0;
  Error refusal_;
};

}  // namespace vantlib::http
