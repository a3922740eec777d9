#pragma once

#include <ares.h>

// c-ares ends a query with one code, "could not contact DNS servers", whether connect() found
// no route, the kernel reported the resolver's port unreachable, or every answer said SERVFAIL
// or REFUSED. With its socket functions replaced by these, a channel's sockets record the last
// fault they saw, which tells those apart.
namespace vantlib::dns {

struct SocketFault {
  enum class Kind { kNone, kSystem, kAnswer };
  Kind kind = Kind::kNone;
  const char* operation = "";  // of a system error: "socket", "connect", "write" or "read"
  int code = 0;                // the errno, or the answer's RCODE
};

// The sockets of `channel` record into `*fault`, which must outlive the channel.
void WatchSockets(ares_channel channel, SocketFault* fault);

}  // namespace vantlib::dns
