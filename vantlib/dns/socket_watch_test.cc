#include "vantlib/dns/socket_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "tests/support/dns_stub.h"

namespace vantlib::dns {
namespace {

// c-ares configures only the sockets it opened itself; the watched ones must not block the
// loop that drives the channel, nor reach the commands the tool runs.
TEST(SocketWatchTest, SocketsAreNonBlockingAndCloseOnExec) {
  DnsStub stub;
  stub.SetSilent(true);
  ares_library_init(ARES_LIB_INIT_ALL);
  ares_channel channel = nullptr;
  ASSERT_EQ(ares_init(&channel), ARES_SUCCESS);
  SocketFault fault;
  WatchSockets(channel, &fault);
  ASSERT_EQ(ares_set_servers_ports_csv(channel, stub.address().c_str()), ARES_SUCCESS);
  ares_query(
      channel, "watched.test", 1 /* IN */, 1 /* A */, [](void*, int, int, unsigned char*, int) {}, nullptr);
  ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
  int mask = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
  ASSERT_TRUE(ARES_GETSOCK_READABLE(mask, 0));
  EXPECT_NE(::fcntl(sockets[0], F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(::fcntl(sockets[0], F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(fault.kind, SocketFault::Kind::kNone);
  ares_destroy(channel);
}

}  // namespace
}  // namespace vantlib::dns
