#include "vantlib/dns/socket_watch.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "vantlib/base/pipe.h"
#include "vantlib/base/unique_fd.h"

namespace vantlib::dns {
namespace {

constexpr ares_ssize_t kHeaderSize = 12;
constexpr int kNoError = 0;
constexpr int kNameError = 3;  // NXDOMAIN, which c-ares reports as itself
#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;  // SIGPIPE is ignored by the tool
#endif

// Each function keeps errno as the system call left it: c-ares reads it after the call.
void RecordSystem(void* data, const char* operation, int code) {
  if (code == EAGAIN || code == EWOULDBLOCK || code == EINTR || code == EINPROGRESS) return;
  *static_cast<SocketFault*>(data) = {SocketFault::Kind::kSystem, operation, code};
}

bool IsDatagram(ares_socket_t fd) {
  int type = 0;
  socklen_t length = sizeof type;
  return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_DGRAM;
}

// A datagram is one whole message; a stream brings a length before each message and may
// deliver both in pieces, so only datagrams are read for their RCODE.
void RecordAnswer(void* data, ares_socket_t fd, const void* buffer, ares_ssize_t size) {
  if (size < kHeaderSize) return;
  const auto* header = static_cast<const unsigned char*>(buffer);
  bool reply = (header[2] & 0x80) != 0;
  int rcode = header[3] & 0x0f;
  if (!reply || rcode == kNoError || rcode == kNameError || !IsDatagram(fd)) return;
  *static_cast<SocketFault*>(data) = {SocketFault::Kind::kAnswer, "", rcode};
}

// c-ares leaves the options of sockets it did not open alone: these become non-blocking and
// close-on-exec here, as c-ares makes its own.
ares_socket_t Open(int domain, int type, int protocol, void* data) {
  UniqueFd fd(::socket(domain, type, protocol));
  if (fd.get() < 0) {
    RecordSystem(data, "socket", errno);
    return ARES_SOCKET_BAD;
  }
  int code = SetNonBlocking(fd.get());
  if (code == 0 && ::fcntl(fd.get(), F_SETFD, FD_CLOEXEC) != 0) code = errno;
  if (code != 0) {
    RecordSystem(data, "socket", code);
    errno = code;
    return ARES_SOCKET_BAD;
  }
  return fd.release();
}

int Close(ares_socket_t fd, void* /*data*/) { return ::close(fd); }

int Connect(ares_socket_t fd, const sockaddr* address, ares_socklen_t length, void* data) {
  int result = ::connect(fd, address, length);
  if (result != 0) {
    int code = errno;
    // Linux refuses an address behind a blackhole route with EINVAL (c-ares's addresses are
    // valid ones): there is no route to it, as behind an unreachable route.
    RecordSystem(data, "connect", code == EINVAL ? EHOSTUNREACH : code);
    errno = code;
  }
  return result;
}

ares_ssize_t Receive(ares_socket_t fd, void* buffer, size_t size, int flags, sockaddr* from,
                     ares_socklen_t* from_length, void* data) {
  ares_ssize_t received = ::recvfrom(fd, buffer, size, flags, from, from_length);
  if (received < 0) {
    RecordSystem(data, "read", errno);
  } else {
    int code = errno;
    RecordAnswer(data, fd, buffer, received);
    errno = code;
  }
  return received;
}

// Like c-ares's own writes, a write to a connection the resolver closed raises no SIGPIPE
// where the system can say so per call.
ares_ssize_t Send(ares_socket_t fd, const iovec* parts, int count, void* data) {
  msghdr message{};
  message.msg_iov = const_cast<iovec*>(parts);
  message.msg_iovlen = static_cast<decltype(message.msg_iovlen)>(count);
  ares_ssize_t sent = ::sendmsg(fd, &message, kSendFlags);
  if (sent < 0) RecordSystem(data, "write", errno);
  return sent;
}

constexpr ares_socket_functions kWatchedFunctions = {Open, Close, Connect, Receive, Send};

}  // namespace

void WatchSockets(ares_channel channel, SocketFault* fault) {
  ares_set_socket_functions(channel, &kWatchedFunctions, fault);
}

}  // namespace vantlib::dns
