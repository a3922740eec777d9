#include "vantlib/http/executor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/captured_log.h"
#include "tests/support/https_stub.h"
#include "tests/support/test_pki.h"
#include "vantlib/useragent/user_agent.h"

namespace vantlib::http {
namespace {

using corvanta::testing::HttpsStub;
using corvanta::testing::TestPki;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using json = nlohmann::json;
using namespace std::chrono_literals;

// A port nothing listens on: bound, never listened to, for the life of the object.
class ClosedPort {
 public:
  ClosedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);  // no SOCK_CLOEXEC on macOS
    ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~ClosedPort() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

const json kBehaviours = {
    {"paths",
     {{"/ok", {{"body", "hello"}}},
      {"/missing", {{"status", 404}, {"body", "no such page"}}},
      {"/empty", {{"status", 204}}},
      {"/stall", {{"stall", true}}},
      {"/reset", {{"reset", true}, {"body", "partial"}}},
      {"/announced", {{"raw", "HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\nok"}}},
      {"/bad-chunk", {{"raw", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nok"}}},
      {"/huge", {{"generate", (int64_t{1} << 30) + 10}}},
      {"/loop", {{"redirect", "/loop"}}},
      {"/ten", {{"redirect", "/ok"}, {"count", 10}}},
      {"/eleven", {{"redirect", "/ok"}, {"count", 11}}}}}};

class ExecutorTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(server.error(), ""); }

  Request request(const std::string& path, const Context& ctx = Context::Background()) {
    auto made = NewRequestWithContext(ctx, "GET", server.url(path));
    EXPECT_FALSE(made.err) << made.err.message();
    return made.value;
  }
  std::string prefix(const std::string& path) { return "unable to GET " + server.url(path) + ": "; }

  HttpsStub server{kBehaviours};
  std::unique_ptr<Client> client = NewClient(Pinning::kOff, NameLookup::kSystem);
};

TEST_F(ExecutorTest, AnyStatusIsAResponseWithItsBody) {
  struct Case {
    const char* path;
    int status;
    const char* body;
  } cases[] = {{"/ok", 200, "hello"}, {"/missing", 404, "no such page"}, {"/empty", 204, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Request req = request(c.path);
    Response response = DoRequestWithClient(req, *client);
    EXPECT_FALSE(response.err) << response.err.message();
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
  }
}

TEST_F(ExecutorTest, UserAgentReplacesTheCallersValueInPlace) {
  Request req = request("/ok");
  req.headers = {{"user-agent", "caller/1"}, {"X-Trace", "7"}, {"User-Agent", "caller/2"}};
  ASSERT_FALSE(DoRequestWithClient(req, *client).err);
  const std::string agent = useragent::Get();
  EXPECT_THAT(req.headers, ::testing::ElementsAre(std::pair<std::string, std::string>{"User-Agent", agent},
                                                  std::pair<std::string, std::string>{"X-Trace", "7"}));
  auto logged = server.Requests().at(0);
  EXPECT_EQ(logged["headers"]["User-Agent"], agent);
  EXPECT_EQ(logged["headers"]["X-Trace"], "7");
  int agents = 0;
  for (const auto& header : logged["header_list"]) agents += header[0] == "User-Agent";
  EXPECT_EQ(agents, 1);
}

TEST_F(ExecutorTest, BodyIsCutAtTheLimitAndTheRestDrainedForReuse) {
  Request req = request("/huge");
  Response response = DoRequestWithClient(req, *client);
  ASSERT_FALSE(response.err) << response.err.message();
  EXPECT_EQ(response.status, 200);
  ASSERT_EQ(response.body.size(), kBodyLimit);
  EXPECT_EQ(response.body.find_first_not_of('\0'), std::string::npos);
  response = Response();

  // Drained, not cut off: the next request travels on the same connection.
  Request next = request("/ok");
  ASSERT_FALSE(DoRequestWithClient(next, *client).err);
  auto logged = server.Requests();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0]["connection"], logged[1]["connection"]);
}

TEST_F(ExecutorTest, RedirectsAreFollowedUpToTen) {
  Request ten = request("/ten");
  Response followed = DoRequestWithClient(ten, *client);
  EXPECT_FALSE(followed.err) << followed.err.message();
  EXPECT_EQ(followed.body, "hello");

  for (const char* path : {"/eleven", "/loop"}) {
    SCOPED_TRACE(path);
    Request req = request(path);
    Response response = DoRequestWithClient(req, *client);
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.err.message(), prefix(path) + "stopped after 10 redirects");
  }
}

TEST_F(ExecutorTest, FailureAfterARedirectNamesTheRequestedURL) {
  ClosedPort closed;
  const std::string target = "http://127.0.0.1:" + std::to_string(closed.port()) + "/gone";
  server.SetConfig({{"paths", {{"/moved", {{"redirect", target}, {"status", 301}}}}}});
  Request req = request("/moved");
  Response response = DoRequestWithClient(req, *client);
  EXPECT_EQ(response.status, 0);
  EXPECT_THAT(response.err.message(), StartsWith(prefix("/moved")));
  EXPECT_THAT(response.err.message(), ::testing::Not(HasSubstr("Get \"")));
  EXPECT_TRUE(response.err.cause());
}

// A reset mid-body, a length announced and never sent, a chunk size that is no number. The
// release of the body cannot drain the rest either, and warns with the same cause.
TEST_F(ExecutorTest, UnreadableBodyKeepsTheStatusAndReportsTheReadError) {
  for (BodyUse use : {BodyUse::kKeep, BodyUse::kDiscard}) {
    for (const char* path : {"/reset", "/announced", "/bad-chunk"}) {
      SCOPED_TRACE(std::string(path) + (use == BodyUse::kKeep ? ", kept" : ", discarded"));
      corvanta::testing::CapturedLog log;
      Request req = request(path);
      Response response = DoRequestWithClient(req, *client, use);
      EXPECT_EQ(response.status, 200);
      EXPECT_EQ(response.body, "");
      EXPECT_THAT(response.err.message(), StartsWith(prefix(path)));
      ASSERT_GT(response.err.message().size(), prefix(path).size());
      const std::string cause = response.err.message().substr(prefix(path).size());
      std::vector<json> lines = log.Lines();
      ASSERT_EQ(lines.size(), 1u) << log.Text();
      EXPECT_EQ(lines[0]["level"], "warn");
      EXPECT_EQ(lines[0]["message"], "unable to drain response body: " + cause);
    }
  }
}

// A body read whole leaves nothing to warn about.
TEST_F(ExecutorTest, AReadBodyIsReleasedWithoutAWarning) {
  corvanta::testing::CapturedLog log;
  Request req = request("/ok");
  ASSERT_FALSE(DoRequestWithClient(req, *client).err);
  EXPECT_EQ(log.Text(), "");
}

TEST_F(ExecutorTest, DeadlineEndsAStalledRequestPromptly) {
  auto ctx = Context::WithTimeout(Context::Background(), 300ms);
  Request req = request("/stall", ctx);
  auto started = std::chrono::steady_clock::now();
  Response response = DoRequestWithClient(req, *client);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(response.status, 0);
  EXPECT_TRUE(response.err.Is(ErrDeadlineExceeded()));
  EXPECT_EQ(response.err.message(), prefix("/stall") + "context deadline exceeded");
  ctx.Cancel();
}

TEST_F(ExecutorTest, CancellationEndsTheTransferPromptly) {
  auto ctx = Context::WithCancel(Context::Background());
  Request req = request("/stall", ctx);
  std::chrono::steady_clock::time_point cancelled_at;
  std::thread canceller([&] {
    while (server.Requests().empty()) std::this_thread::yield();  // the server holds the request
    cancelled_at = std::chrono::steady_clock::now();
    ctx.Cancel();
  });
  Response response = DoRequestWithClient(req, *client);
  auto ended = std::chrono::steady_clock::now();
  canceller.join();
  EXPECT_LT(ended - cancelled_at, 5s);
  EXPECT_EQ(response.status, 0);
  EXPECT_TRUE(response.err.Is(ErrCanceled()));
  EXPECT_EQ(response.err.message(), prefix("/stall") + "context canceled");
}

TEST_F(ExecutorTest, TransportFailuresGiveStatusZero) {
  ClosedPort closed;
  const TestPki& pki = TestPki::Shared();
  HttpsStub untrusted(HttpsStub::Options{"127.0.0.1", pki.untrusted.chain, pki.untrusted.key}, kBehaviours);
  ASSERT_EQ(untrusted.error(), "");
  std::string plain_as_tls = server.url("/ok");
  plain_as_tls.replace(0, 4, "https");
  for (const std::string& url :
       {"http://127.0.0.1:" + std::to_string(closed.port()) + "/", plain_as_tls, untrusted.url("/ok")}) {
    SCOPED_TRACE(url);
    auto made = NewRequestWithContext(Context::Background(), "GET", url);
    Response response = DoRequestWithClient(made.value, *client);
    EXPECT_EQ(response.status, 0);
    EXPECT_THAT(response.err.message(), StartsWith("unable to GET " + url + ": "));
    EXPECT_EQ(response.body, "");
  }
}

TEST(NewRequestTest, ChecksMethodAndURL) {
  auto made = NewRequestWithContext(Context::Background(), "", "https://corvanta.test/x");
  EXPECT_FALSE(made.err);
  EXPECT_EQ(made.value.method, "GET");
  EXPECT_EQ(NewRequestWithContext(Context::Background(), "GE T", "https://a.test").err.message(),
            "net/http: invalid method \"GE T\"");
  EXPECT_THAT(NewRequestWithContext(Context::Background(), "GET", "corvanta.test").err.message(),
              StartsWith("parse \"corvanta.test\": "));
}

}  // namespace
}  // namespace vantlib::http
