#include <gtest/gtest.h>
#include <sched.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "vantlib/dns/public_resolver.h"

namespace vantlib::dns {
namespace {

using namespace std::chrono_literals;

// A resolver without a route, in a network namespace of the test's own (which goes away with
// the thread that made it): no route at all, a route that answers unreachable, and one that
// discards.
TEST(UnroutedResolverTest, NoRouteIsToldApartFromNoNetwork) {
  std::thread([] {
    if (::unshare(CLONE_NEWNET) != 0) {
      GTEST_SKIP() << "no network namespace of the test's own: " << std::strerror(errno);
    }
    const std::vector<std::vector<std::string>> routes = {{"unreachable", "198.51.100.0/24"},
                                                          {"blackhole", "203.0.113.0/24"}};
    for (const auto& kind : routes) {
      corvanta::testing::ChildOptions route;
      route.args = {"route", "add", kind[0], kind[1]};
      route.time_limit = 30s;
      corvanta::testing::ChildResult added = corvanta::testing::RunChild("ip", route);
      ASSERT_TRUE(added.exited_with(0)) << kind[0] << ": " << added.start_error << added.err;
    }
    struct Case {
      std::string server;
      std::string reason;
      std::string cause;
    };
    const std::vector<Case> cases = {
        {"192.0.2.1:53", "connect: network is unreachable", "network unreachable"},
        {"198.51.100.1:53", "connect: no route to host", "no route to host"},
        {"203.0.113.1:53", "connect: no route to host", "no route to host"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.server);
      ResolverConfig unrouted{c.server, 200ms, 1};
      Expected<std::vector<std::string>> result = LookupHostWith(Context::Background(), "nowhere.test", unrouted);
      EXPECT_EQ(result.err.message(), "lookup nowhere.test on " + c.server + ": " + c.reason);
      EXPECT_EQ(LookupCause(result.err), c.cause);
    }
  }).join();
}

}  // namespace
}  // namespace vantlib::dns
