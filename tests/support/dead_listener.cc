/*
 * Binds a loopback TCP port picked by the kernel and stops at the step each kind calls for: bound
 * only, listening, or listening with its queue filled by connections of its own. A failed step
 * stores its reason in error_ and ends the constructor, so callers check error() before using the
 * port. The destructor closes whatever had been opened by then.
 */
#include "tests/support/dead_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvanta::testing {
namespace {

constexpr int kFillers = 2;
constexpr int kFillerWaitMs = 5000;  // loopback completes the first at once; this only bounds a fault

sockaddr_in LoopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

DeadListener::DeadListener(Kind kind) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ >= 0) ::fcntl(fd_, F_SETFD, FD_CLOEXEC);  // macOS has no SOCK_CLOEXEC
  // Port 0 asks for a free one; getsockname then writes the real port into the same address, which
  // the fillers connect to.
  sockaddr_in address = LoopbackAddress(0);
  socklen_t length = sizeof address;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    error_ = std::string("cannot bind a loopback port: ") + std::strerror(errno);
    return;
  }
  port_ = ntohs(address.sin_port);
  // Staying bound keeps the port from being handed to another socket while connects to it are
  // refused.
  if (kind == Kind::kRefusing) return;
  if (::listen(fd_, kind == Kind::kFull ? 0 : 16) != 0) {
    error_ = std::string("cannot listen: ") + std::strerror(errno);
    return;
  }
  if (kind != Kind::kFull) return;
  // The first connection fills the queue of a backlog of 0; the second covers kernels that
  // keep one more.
  for (int i = 0; i < kFillers; ++i) {
    int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    if (filler < 0) break;
    ::fcntl(filler, F_SETFD, FD_CLOEXEC);
    ::fcntl(filler, F_SETFL, O_NONBLOCK);
    fillers_.push_back(filler);
    // A non-blocking connect normally reports EINPROGRESS. The second may never complete, so only
    // the first is awaited below.
    if (::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
      error_ = std::string("cannot fill the accept queue: ") + std::strerror(errno);
      return;
    }
  }
  // Without any filler the descriptor is -1, poll times out with 0, and that is reported as an
  // error too.
  pollfd first{fillers_.empty() ? -1 : fillers_.front(), POLLOUT, 0};
  if (::poll(&first, 1, kFillerWaitMs) != 1) error_ = "the accept queue did not take its first connection";
}

DeadListener::~DeadListener() {
  for (int filler : fillers_) ::close(filler);
  if (fd_ >= 0) ::close(fd_);
}

std::string DeadListener::address() const { return "127.0.0.1:" + std::to_string(port_); }

}  // namespace corvanta::testing
