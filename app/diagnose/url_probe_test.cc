/*
 * Runs the unpinned probe against a local HTTPS server and compares the complete console text and
 * the returned error, so a changed word or line break in a message fails here. The fixture holds
 * the server, and each test calls Serve() before it uses Url() or web_. QuickTimings() shortens
 * the waits, and single tests adjust it further. The cancellation test swaps the captured console
 * for a writer that reacts to what is printed.
 */
#include "app/diagnose/url_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "app/console/status_line.h"
#include "tests/support/console_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_stand_in.h"

namespace corvanta::diagnose {
namespace {

using namespace std::chrono_literals;
using testing::ConsoleCapture;
namespace endpoint = testing::endpoint;

// Short limits so failing probes stay quick; the product's are 3 s and 60 s.
ProbeTimings QuickTimings() {
  // The connection set-up limits keep their defaults; only the wait and the two overall limits are
  // shortened.
  ProbeTimings timings;
  timings.retry_wait = 20ms;
  timings.attempt_limit = 5s;
  timings.download_limit = 5s;
  return timings;
}

class URLConnectConsoleTest : public ::testing::Test {
 protected:
  // One HTTPS server on 127.0.0.1 (a free port) answering per path.
  void Serve(const nlohmann::json& routes) {
    nlohmann::json server = testing::TlsServerEntry("127.0.0.1", 0);
    server["routes"] = routes;
    web_ = std::make_unique<testing::WebStandIn>(nlohmann::json{{"servers", {server}}}, dir_);
    // An ASSERT leaves only the function it stands in, so after a failed start the calling test
    // still runs on, already marked as failed.
    ASSERT_EQ(web_->failure(), "");
  }
  std::string Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(web_->port(0)) + path;
  }

  // Declared before web_ and therefore destroyed after it, so the directory outlives the server
  // that was given it.
  testing::TempDir dir_;
  std::unique_ptr<testing::WebStandIn> web_;
};

// The "20ms" is retry_wait from QuickTimings() as FormatDuration writes it; change the two
// together.
const std::string kRetry = "HTTP GET failed, will retry in 20ms\n";

TEST_F(URLConnectConsoleTest, AttemptsAndTheirLines) {
  // One server answers all the cases below. /flaky depends on how often it is asked: 503 first,
  // then 200, so its probe stops at the second attempt. /cut sends status 200 but resets the
  // connection within the body, which must count as a failure.
  Serve({{"/ok", endpoint::Respond(200)},
         {"/missing", endpoint::Respond(404, "nothing here\n")},
         {"/empty", endpoint::Respond(204, "")},
         {"/flaky", endpoint::Sequence({endpoint::Respond(503), endpoint::Respond(200)})},
         {"/moved", endpoint::Redirect("/ok")},
         {"/cut", endpoint::ResetMidBody(200)}});
  struct Case {
    const char* path;
    std::string lines;
    std::string error;  // empty: success
  };
  const std::string ok = " [ Connection to 127.0.0.1 successful. ]\n";
  const std::string not_found = " [ URL Request Failed: 127.0.0.1 Status: 404 ]\n";
  const std::string no_content = " [ URL Request Failed: 127.0.0.1 Status: 204 ]\n";
  const std::string cut = "Failed to access URL: 127.0.0.1 Status: 200\n";
  const std::vector<Case> cases = {
      {"/ok", ok, ""},
      {"/missing", not_found + kRetry + not_found + kRetry + not_found,
       "request failed to 127.0.0.1, tried 3 times"},
      {"/empty", no_content + kRetry + no_content + kRetry + no_content,
       "request failed to 127.0.0.1, tried 3 times"},
      {"/flaky", " [ URL Request Failed: 127.0.0.1 Status: 503 ]\n" + kRetry + ok, ""},
      {"/moved", ok, ""},
      {"/cut", cut + kRetry + cut + kRetry + cut, "request failed to 127.0.0.1, tried 3 times"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A new capture for each case, so that the text compared holds one probe only.
    ConsoleCapture console;
    vantlib::Error err =
        URLConnectConsole(vantlib::Context::Background(), console.printer(), Url(c.path), QuickTimings());
    EXPECT_EQ(console.text(), c.lines);
    EXPECT_EQ(err.message(), c.error);
  }
}

TEST_F(URLConnectConsoleTest, UnreachableHostShowsNoStatus) {
  Serve({});
  ConsoleCapture console;
  // Nothing listens on port 1 of the loopback address.
  vantlib::Error err = URLConnectConsole(vantlib::Context::Background(), console.printer(),
                                         "https://127.0.0.1:1/x", QuickTimings());
  // A connection that is never made yields no status, hence N/A and not a number.
  const std::string line = "Failed to access URL: 127.0.0.1 Status: N/A\n";
  EXPECT_EQ(console.text(), line + kRetry + line + kRetry + line);
  EXPECT_EQ(err.message(), "request failed to 127.0.0.1, tried 3 times");
}

TEST_F(URLConnectConsoleTest, StalledServerFailsEachAttemptAtItsLimit) {
  Serve({{"/stall", endpoint::Stall()}});
  ProbeTimings timings = QuickTimings();
  // Three attempts of 200 ms and two waits of 20 ms come to about 0.64 s. The bound of 20 s below
  // leaves ample room for a slow machine.
  timings.attempt_limit = 200ms;
  ConsoleCapture console;
  auto started = std::chrono::steady_clock::now();
  vantlib::Error err =
      URLConnectConsole(vantlib::Context::Background(), console.printer(), Url("/stall"), timings);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  const std::string line = "Failed to access URL: 127.0.0.1 Status: N/A\n";
  EXPECT_EQ(console.text(), line + kRetry + line + kRetry + line);
  EXPECT_TRUE(err);
}

// The space in the host makes parsing fail, so the one line printed is the parse error, with no
// attempt line and no retry notice.
TEST_F(URLConnectConsoleTest, MalformedUrlMakesNoRequest) {
  Serve({});
  ConsoleCapture console;
  vantlib::Error err =
      URLConnectConsole(vantlib::Context::Background(), console.printer(), "https://bad host/", QuickTimings());
  ASSERT_TRUE(err);
  EXPECT_EQ(console.text(), "Error parsing URL \"https://bad host/\": " + err.message() + "\n");
  EXPECT_TRUE(web_->Requests().empty());
}

// A console that runs `on_line` for every text it receives.
class WatchingWriter : public vantlib::Writer {
 public:
  explicit WatchingWriter(std::function<void(std::string_view)> on_line) : on_line_(std::move(on_line)) {}
  vantlib::WriteResult Write(std::string_view p) override {
    text += p;
    // Runs inside the write, so whatever the callback does has taken effect before the printing
    // code continues.
    on_line_(p);
    return {p.size(), {}};
  }
  std::string text;

 private:
  std::function<void(std::string_view)> on_line_;
};

TEST_F(URLConnectConsoleTest, CancelDuringTheRetryWaitReturnsAtOnce) {
  Serve({{"/missing", endpoint::Respond(404)}});
  auto ctx = vantlib::Context::WithCancel(vantlib::Context::Background());
  // Cancels while the retry notice is being printed, just before RetryWait starts, so the wait
  // begins with a context that has already ended.
  WatchingWriter shown([&](std::string_view p) {
    if (p.find("will retry") != std::string_view::npos) ctx.Cancel();
  });
  ProbeTimings timings = QuickTimings();
  // Longer than the 10 s allowed below, so a wait that ignored the cancellation would fail the
  // test.
  timings.retry_wait = 30s;
  auto started = std::chrono::steady_clock::now();
  vantlib::Error err =
      URLConnectConsole(ctx, console::Printer(shown, false, console::Status()), Url("/missing"), timings);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  // The context's own error is returned here, not the "tried 3 times" summary, and the single
  // request below shows that no second attempt followed.
  EXPECT_EQ(err.message(), "context canceled");
  EXPECT_EQ(shown.text, " [ URL Request Failed: 127.0.0.1 Status: 404 ]\nHTTP GET failed, will retry in 30s\n");
  EXPECT_EQ(web_->Requests().size(), 1u);
}

// The same forms appear in the retry notice, the status lines and the timeout causes, so a change
// here also alters the console text expected above.
TEST(FormatDurationTest, ShowsShortForms) {
  using std::chrono::milliseconds;
  EXPECT_EQ(FormatDuration(milliseconds(3000)), "3s");
  EXPECT_EQ(FormatDuration(milliseconds(1500)), "1.5s");
  EXPECT_EQ(FormatDuration(milliseconds(250)), "250ms");
  EXPECT_EQ(FormatDuration(milliseconds(0)), "0s");
}

}  // namespace
}  // namespace corvanta::diagnose
