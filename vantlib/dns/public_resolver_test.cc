#include "vantlib/dns/public_resolver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/dns_stub.h"
#include "tests/support/wait_recorder.h"

namespace vantlib::dns {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

class PublicResolverTest : public ::testing::Test {
 protected:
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
  EXPECT_THAT(result.value, ::testing::UnorderedElementsAre("127.0.0.7", "127.0.0.8"));
  EXPECT_THAT(stub.queries(), ::testing::Contains("vendor.test"));
}

TEST_F(PublicResolverTest, HostsFileIsConsultedBeforeAnyQuery) {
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

TEST_F(PublicResolverTest, FailuresNameTheLookupAndTheServer) {
  const std::string prefix = "lookup nowhere.test on " + stub.address() + ": ";
  Expected<std::vector<std::string>> missing = LookupHostWith(Context::Background(), "nowhere.test", config());
  EXPECT_EQ(missing.err.message(), prefix + "no such host");
  EXPECT_TRUE(missing.value.empty());

  stub.SetServerFailure(true);
  EXPECT_EQ(LookupHostWith(Context::Background(), "nowhere.test", config()).err.message(),
            prefix + "server misbehaving");

  stub.SetSilent(true);
  EXPECT_EQ(LookupHostWith(Context::Background(), "nowhere.test", config()).err.message(), prefix + "i/o timeout");
}

TEST_F(PublicResolverTest, ServerWithoutPortMeansPort53) {
  ResolverConfig unreachable = config();
  unreachable.server = "127.0.0.1";
  auto ctx = Context::WithTimeout(Context::Background(), 300ms);
  Expected<std::vector<std::string>> result = LookupHostWith(ctx, "nowhere.test", unreachable);
  EXPECT_THAT(result.err.message(), ::testing::StartsWith("lookup nowhere.test on 127.0.0.1:53: "));
  ctx.Cancel();
}

TEST_F(PublicResolverTest, CancellationAndDeadlineEndASilentWaitPromptly) {
  stub.SetSilent(true);
  ResolverConfig patient = config();
  patient.timeout = 30s;
  {
    auto ctx = Context::WithTimeout(Context::Background(), 100ms);
    auto started = std::chrono::steady_clock::now();
    Expected<std::vector<std::string>> result = LookupHostWith(ctx, "slow.test", patient);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_TRUE(result.err.Is(ErrDeadlineExceeded())) << result.err.message();
    EXPECT_THAT(result.err.message(), HasSubstr("context deadline exceeded"));
    ctx.Cancel();
  }
  {
    auto ctx = Context::WithCancel(Context::Background());
    std::thread canceller([&] {
      while (stub.queries().empty()) std::this_thread::yield();
      ctx.Cancel();
    });
    auto started = std::chrono::steady_clock::now();
    Expected<std::vector<std::string>> result = LookupHostWith(ctx, "slow.test", patient);
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_TRUE(result.err.Is(ErrCanceled())) << result.err.message();
  }
}

TEST_F(PublicResolverTest, SilentServerWaitIsReportedWithoutSpinning) {
  stub.SetSilent(true);
  ResolverConfig patient = config();
  patient.timeout = 30s;
  auto recorder = std::make_shared<corvanta::testing::WaitRecorder>();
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
