/*
 * Follows one transfer through a state that only moves forward, from connecting to handshaking to
 * up, and holds it to time limits. The socket hook runs inside libcurl, refuses peers off the
 * route and records the sockets it opens. Advance reads those records together with libcurl's
 * timings to move the state, and Check and Current call it first. NextLimit and PollTimeout work
 * from the state as last advanced, so a driving loop should call Check before it asks for a poll
 * timeout.
 */
#include "vantlib/http/phase_watch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "vantlib/curl/curl_error.h"

namespace vantlib::http {
namespace {

// "30s", "250ms"
std::string LimitText(std::chrono::milliseconds limit) {
  // Whole seconds print as seconds, all else as milliseconds: 30000 gives "30s", 1500 gives
  // "1500ms".
  auto ms = limit.count();
  return ms % 1000 == 0 ? fmt::format("{}s", ms / 1000) : fmt::format("{}ms", ms);
}

// Compares only port and address, both left in network byte order; other bytes of the storage may
// differ between libcurl's copy and the kernel's. Families other than IPv4 and IPv6 never match.
bool SamePeer(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET) {
    const auto& x = reinterpret_cast<const sockaddr_in&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in&>(b);
    return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
  }
  if (a.ss_family == AF_INET6) {
    const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
    return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
  }
  return false;
}

curl_off_t TimeInfo(CURL* easy, CURLINFO info) {
  // Stays 0 when libcurl has no answer, which callers read as "not yet".
  curl_off_t value = 0;
  curl_easy_getinfo(easy, info, &value);
  return value;
}

std::string ProxyText(const ProxySetting& proxy) { return "proxy " + proxy.endpoint.Text(); }

}  // namespace

PhaseWatch::PhaseWatch(const PhaseLimits& limits, const Route& route, Clock::time_point start)
    : limits_(limits), route_(route), start_(start) {}

Error PhaseWatch::Attach(CURL* easy) {
  curl::Options options(easy);
  options.Set(CURLOPT_OPENSOCKETFUNCTION, static_cast<curl_opensocket_callback>(OpenSocket));
  options.Set(CURLOPT_OPENSOCKETDATA, this);
  return options.err();
}

Error PhaseWatch::Detach(CURL* easy) {
  curl::Options options(easy);
  options.Set(CURLOPT_OPENSOCKETFUNCTION, static_cast<curl_opensocket_callback>(nullptr));
  options.Set(CURLOPT_OPENSOCKETDATA, nullptr);
  return options.err();
}

// libcurl's own socket creation, plus a note of where the socket is to connect; a
// connection anywhere but the route's first hop gets no socket. A C callback: nothing may
// unwind out of it, and what cannot be checked is refused.
curl_socket_t PhaseWatch::OpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address) noexcept {
  auto* watch = static_cast<PhaseWatch*>(self);
  if (purpose == CURLSOCKTYPE_IPCXN) {
    try {
      Error refused = CheckPeer(watch->route_, &address->addr, address->addrlen);
      // The first refusal is kept, since libcurl may go on to try further addresses.
      if (refused && !watch->refusal_) watch->refusal_ = refused;
      if (refused) return CURL_SOCKET_BAD;
    } catch (...) {
      return CURL_SOCKET_BAD;
    }
  }
  int fd = ::socket(address->family, address->socktype, address->protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);  // never inherited by the commands the tool runs
  // The length check keeps the copy below inside the slot.
  if (purpose == CURLSOCKTYPE_IPCXN && address->addrlen <= sizeof(sockaddr_storage)) {
    // A ring: the ninth socket (opened_ is 8) overwrites slot 0. The count itself never wraps to
    // the array size, so it still tells how many slots are filled.
    Socket& slot = watch->sockets_[watch->opened_++ % watch->sockets_.size()];
    slot.fd = fd;
    // Cleared first, or a shorter IPv4 address would leave the tail of an earlier IPv6 one behind.
    slot.peer = {};
    std::memcpy(&slot.peer, &address->addr, address->addrlen);
  }
  return fd;
}

std::string PhaseWatch::LastPeer() const {
  if (opened_ == 0) return "";
  // The newest slot: after nine sockets, (9 - 1) % 8 is 0.
  const sockaddr_storage& peer = sockets_[(opened_ - 1) % sockets_.size()].peer;
  char text[INET6_ADDRSTRLEN] = {};
  if (peer.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
    if (::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text) == nullptr) return "";
    return fmt::format("{}:{}", text, ntohs(v4.sin_port));
  }
  if (peer.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
    if (::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text) == nullptr) return "";
    return fmt::format("[{}]:{}", text, ntohs(v6.sin6_port));
  }
  return "";
}

// A socket whose connect has finished knows its peer; the peer is compared as well, since
// the number of a socket libcurl has closed may have been given to another one since.
bool PhaseWatch::AnySocketConnected() const {
  for (size_t i = 0; i < std::min(opened_, sockets_.size()); ++i) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // Fails while the connect is still pending, so such a socket does not count.
    if (::getpeername(sockets_[i].fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
        SamePeer(peer, sockets_[i].peer)) {
      return true;
    }
  }
  return false;
}

void PhaseWatch::Advance(CURL* easy, Clock::time_point now) {
  if (state_ == State::kUp) return;
  if (TimeInfo(easy, CURLINFO_APPCONNECT_TIME_T) > 0 || TimeInfo(easy, CURLINFO_PRETRANSFER_TIME_T) > 0) {
    state_ = State::kUp;
    return;
  }
  if (state_ == State::kConnecting && (TimeInfo(easy, CURLINFO_CONNECT_TIME_T) > 0 || AnySocketConnected())) {
    // Without TLS the set-up ends here, and the limit on both phases stops applying too.
    state_ = route_.tls ? State::kHandshaking : State::kUp;
    // The handshake limit runs from when the loop noticed the connection, not from the moment it
    // came up.
    tcp_up_ = now;
  }
}

std::optional<PhaseWatch::Clock::time_point> PhaseWatch::NextLimit() const {
  std::optional<Clock::time_point> next;
  auto consider = [&](std::chrono::milliseconds limit, Clock::time_point from) {
    // Keeps the earliest deadline. With dial 30s and connect 10s the first is at 10s; if TCP is up
    // at 8s and handshake is 25s, dial at 30s comes before 33s.
    if (limit.count() > 0 && (!next || from + limit < *next)) next = from + limit;
  };
  if (state_ == State::kUp) return next;
  consider(limits_.dial, start_);
  if (state_ == State::kConnecting) consider(limits_.connect, start_);
  if (state_ == State::kHandshaking) consider(limits_.handshake, tcp_up_);
  return next;
}

Error PhaseWatch::Check(CURL* easy, Clock::time_point now) {
  // Advancing first means a connection found up in this very call is not reported as a connect
  // limit.
  Advance(easy, now);
  std::optional<Clock::time_point> next = NextLimit();
  if (!next || now < *next) return Error();
  return LimitError(easy, now);
}

Error PhaseWatch::LimitError(CURL* easy, Clock::time_point now) const {
  const std::string server = route_.server.Text();
  // Tested first, so it is the one named when a phase limit has passed as well. Past this point
  // the limit reached must be that of the current phase.
  if (limits_.dial.count() > 0 && now >= start_ + limits_.dial) {
    return Error::New(
        fmt::format("connect and TLS handshake limit ({}) reached with {}", LimitText(limits_.dial), server));
  }
  if (state_ == State::kConnecting) {
    std::string peer = route_.proxy ? ProxyText(*route_.proxy) : server;
    return Error::New(
        fmt::format("connect limit ({}) reached: no connection to {}", LimitText(limits_.connect), peer));
  }
  // Remains 0 until the proxy has answered CONNECT, which tells a stalled tunnel from a stalled
  // TLS handshake.
  long tunnel_answer = 0;
  curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &tunnel_answer);
  if (route_.proxy && tunnel_answer == 0) {
    return Error::New(fmt::format("TLS handshake limit ({}) reached: {} opened no tunnel to {}",
                                  LimitText(limits_.handshake), ProxyText(*route_.proxy), server));
  }
  return Error::New(fmt::format("TLS handshake limit ({}) reached with {}", LimitText(limits_.handshake), server));
}

PhaseWatch::Stage PhaseWatch::Current(CURL* easy, Clock::time_point now) {
  Advance(easy, now);
  if (state_ == State::kUp) return {};
  bool dial_over = limits_.dial.count() > 0 && now >= start_ + limits_.dial;
  // The phase's own limit, unless it has none or the overall one has run out: connect 0 with dial
  // 10s gives 10s.
  auto limit = [&](std::chrono::milliseconds own) { return dial_over || own.count() == 0 ? limits_.dial : own; };
  if (state_ == State::kConnecting) return {Phase::kConnect, limit(limits_.connect)};
  long tunnel_answer = 0;
  curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &tunnel_answer);
  Phase phase = route_.proxy && tunnel_answer == 0 ? Phase::kProxyTunnel : Phase::kTlsHandshake;
  return {phase, limit(limits_.handshake)};
}

std::chrono::milliseconds PhaseWatch::PollTimeout(std::chrono::milliseconds cap, Clock::time_point now) const {
  std::optional<Clock::time_point> next = NextLimit();
  if (!next) return cap;
  // Rounded up: 0.4 ms left becomes 1 ms, where 0 would make the loop spin until the limit.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
  // A limit already past gives zero, so the poll returns at once. `cap` must not be negative, as
  // clamp needs ordered bounds.
  return std::clamp(left, std::chrono::milliseconds::zero(), cap);
}

}  // namespace vantlib::http
