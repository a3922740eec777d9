/*
 * Checks LookupHostWith from the outside: each test runs one or more lookups and judges the
 * addresses, the error text and cause, and often what reached the server. A DnsStub owned by the
 * fixture plays the DNS server, and config() points a lookup at it. Tests prime the stub before
 * the lookup and read its recorded queries afterwards, where an empty record shows that the answer
 * needed no server. Two tests aim elsewhere, at a port that refuses and at an address without a
 * port. The last ones silence the stub to study how a context ends a wait.
 */
#include "vantlib/dns/public_resolver.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "tests/support/dns_stub.h"
#include "tests/support/wait_recorder.h"
#include "vantlib/base/unique_fd.h"

namespace vantlib::dns {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// gtest builds a new fixture for each test, so records, error answers, silence and recorded
// queries never carry over from one test to the next.
class PublicResolverTest : public ::testing::Test {
 protected:
  // Returns a fresh copy, so a test can change one field without touching the others. The short
  // timeout and single try keep the silent case of the error table brief.
  ResolverConfig config() const {
    ResolverConfig config;
    config.server = stub.address();
    config.timeout = 200ms;
    config.tries = 1;
    return config;
  }
  DnsStub stub;
};

TEST_F(PublicResolverTest, AnswersComeFromTheConfiguredServer) {
  stub.AddA("vendor.test", "127.0.0.7");
  stub.AddA("vendor.test", "127.0.0.8");
  Expected<std::vector<std::string>> result = LookupHostWith(Context::Background(), "vendor.test", config());
  ASSERT_FALSE(result.err) << result.err.message();
  // Both records must come back, but their order is left open.
  EXPECT_THAT(result.value, ::testing::UnorderedElementsAre("127.0.0.7", "127.0.0.8"));
  EXPECT_THAT(stub.queries(), ::testing::Contains("vendor.test"));
}

TEST_F(PublicResolverTest, HostsFileIsConsultedBeforeAnyQuery) {
  // This test gives the stub no record for localhost, so the address has to come from somewhere
  // else.
  Expected<std::vector<std::string>> result = LookupHostWith(Context::Background(), "localhost", config());
  ASSERT_FALSE(result.err) << result.err.message();
  EXPECT_THAT(result.value, ::testing::Contains("127.0.0.1"));
  EXPECT_THAT(stub.queries(), ::testing::IsEmpty());
}

TEST_F(PublicResolverTest, IpLiteralNeedsNoQuery) {
  Expected<std::vector<std::string>> result = LookupHostWith(Context::Background(), "127.0.0.9", config());
  EXPECT_THAT(result.value, ElementsAre("127.0.0.9"));
  EXPECT_THAT(stub.queries(), ::testing::IsEmpty());
}

// Each answer the resolver can give instead of addresses, told apart in the error and its cause.
TEST_F(PublicResolverTest, FailedAnswersNameTheLookupTheServerAndTheCause) {
  // The expected message is the common prefix plus `reason`, while `cause` is what LookupCause
  // draws from the same error. `silent` also serves as the expected result of LookupTimedOut.
  struct Case {
    const char* name;
    int rcode;  // every reply's, 0 for the usual ones
    bool silent;
    std::string reason;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"unknown name", 0, false, "no such host", "NXDOMAIN"},
      {"server failure", 2, false, "server misbehaving", "SERVFAIL"},
      {"refused", 5, false, "server misbehaving", "REFUSED"},
      {"not implemented", 4, false, "server misbehaving", "NOTIMP"},
      {"format error", 1, false, "server misbehaving", "FORMERR"},
      {"no answer in time", 0, true, "i/o timeout", "timed out"},
  };
  const std::string prefix = "lookup nowhere.test on " + stub.address() + ": ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stub is shared by all rounds, so both settings are written each time: the last case
    // needs the 1 of "format error" put back to 0.
    stub.SetErrorAnswer(c.rcode);
    stub.SetSilent(c.silent);
    Expected<std::vector<std::string>> result = LookupHostWith(Context::Background(), "nowhere.test", config());
    EXPECT_EQ(result.err.message(), prefix + c.reason);
    EXPECT_EQ(LookupCause(result.err), c.cause);
    EXPECT_EQ(LookupTimedOut(result.err), c.silent);
    EXPECT_TRUE(result.value.empty());
  }
}

// A resolver port that refuses: bound, so nothing else takes it, and connected elsewhere, so
// the kernel answers each datagram sent to it with ICMP port unreachable.
class RefusingUdpPort {
 public:
  // The port stays 0 for bind, which lets the kernel pick a free one; getsockname then writes the
  // chosen port into `address`.
  RefusingUdpPort() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
    // Connecting a UDP socket sends nothing. It only fixes the peer to port 9, so datagrams from
    // the resolver's own port no longer match this socket.
    address.sin_port = htons(9);
    EXPECT_EQ(::connect(fd_.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  // Holds the port for the object's lifetime, so the object must outlive the lookup aimed at it.
  UniqueFd fd_;
  int port_ = 0;
};

TEST_F(PublicResolverTest, ClosedResolverPortIsConnectionRefused) {
  RefusingUdpPort closed;
  ResolverConfig refusing = config();
  refusing.server = closed.address();
  Expected<std::vector<std::string>> result = LookupHostWith(Context::Background(), "nowhere.test", refusing);
  // The kernel reports the refusal at the next send or receive on the socket, whichever
  // comes first.
  EXPECT_THAT(result.err.message(),
              ::testing::AnyOf("lookup nowhere.test on " + closed.address() + ": read: connection refused",
                               "lookup nowhere.test on " + closed.address() + ": write: connection refused"));
  // The cause leaves out the operation, so it is the same whether the read or the write met the
  // refusal.
  EXPECT_EQ(LookupCause(result.err), "connection refused");
}

TEST_F(PublicResolverTest, ServerWithoutPortMeansPort53) {
  ResolverConfig unreachable = config();
  unreachable.server = "127.0.0.1";
  auto ctx = Context::WithTimeout(Context::Background(), 300ms);
  Expected<std::vector<std::string>> result = LookupHostWith(ctx, "nowhere.test", unreachable);
  // Only the prefix is compared, because what follows depends on whether anything on this machine
  // answers at port 53.
  EXPECT_THAT(result.err.message(), ::testing::StartsWith("lookup nowhere.test on 127.0.0.1:53: "));
  ctx.Cancel();
}

TEST_F(PublicResolverTest, CancellationAndDeadlineEndASilentWaitPromptly) {
  stub.SetSilent(true);
  ResolverConfig patient = config();
  // Far above the 5s limit checked below, so a lookup that ends in time was ended by its context
  // and not by the resolver's own timeout.
  patient.timeout = 30s;
  {
    auto ctx = Context::WithTimeout(Context::Background(), 100ms);
    auto started = std::chrono::steady_clock::now();
    Expected<std::vector<std::string>> result = LookupHostWith(ctx, "slow.test", patient);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_TRUE(result.err.Is(ErrDeadlineExceeded())) << result.err.message();
    EXPECT_THAT(result.err.message(), HasSubstr("context deadline exceeded"));
    EXPECT_TRUE(LookupTimedOut(result.err));
    ctx.Cancel();
  }
  {
    auto ctx = Context::WithCancel(Context::Background());
    // Waits until the stub has seen a query, so the cancellation meets a lookup already under way
    // and not one yet to start.
    std::thread canceller([&] {
      while (stub.queries().empty()) std::this_thread::yield();
      ctx.Cancel();
    });
    auto started = std::chrono::steady_clock::now();
    Expected<std::vector<std::string>> result = LookupHostWith(ctx, "slow.test", patient);
    // Joined before the checks and the end of the block: destroying a thread that is still
    // joinable terminates the program.
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_TRUE(result.err.Is(ErrCanceled())) << result.err.message();
    // A cancelled lookup must not count as timed out, unlike the one above that ran into its
    // deadline.
    EXPECT_FALSE(LookupTimedOut(result.err));
  }
}

TEST_F(PublicResolverTest, SilentServerWaitIsReportedWithoutSpinning) {
  stub.SetSilent(true);
  ResolverConfig patient = config();
  patient.timeout = 30s;
  auto recorder = std::make_shared<corvanta::testing::WaitRecorder>();
  // The time-out wraps the observing context, so the recorder must be reached through the outer
  // one. At one report a second, 2500ms gives reports near 0, 1 and 2 seconds: about three, within
  // the bounds of 2 and 10 with room for a slow machine.
  auto ctx = Context::WithTimeout(Context::WithObserver(Context::Background(), recorder), 2500ms);
  Expected<std::vector<std::string>> result = LookupHostWith(ctx, "slow.test", patient);
  EXPECT_TRUE(result.err.Is(ErrDeadlineExceeded())) << result.err.message();
  // Reported at the start and then about once a second; a wait that spun instead of
  // sleeping until the next time-out would report thousands of times.
  EXPECT_GE(recorder->reports.size(), 2u);
  EXPECT_LE(recorder->reports.size(), 10u);
  ctx.Cancel();
}

}  // namespace
}  // namespace vantlib::dns
