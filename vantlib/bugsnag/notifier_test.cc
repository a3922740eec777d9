/*
 * Exercises delivery, payload building and the notifier, using a collector that records the
 * requests it receives. The delivery tests call Deliver directly, the payload test builds bodies
 * without sending them, and the notifier tests go through ConfigureNotifier and Notify. Settings
 * and hooks belong to the process and outlast a test, so each test that sends reports first points
 * the notifier at its own collector, and a hook added by one test also runs in later ones.
 */
#include "vantlib/bugsnag/notifier.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "tests/support/bugsnag_collector.h"
#include "vantlib/base/bounded_text.h"
#include "vantlib/base/platform.h"
#include "vantlib/bugsnag/delivery.h"
#include "vantlib/bugsnag/event_bounds.h"
#include "vantlib/bugsnag/payload.h"

namespace vantlib::bugsnag {
namespace {

using corvanta::testing::BugsnagCollector;
using nlohmann::json;
using namespace std::chrono_literals;
using Mode = BugsnagCollector::Mode;

// This has 32 characters, the length Deliver accepts; FailuresAreErrors tries 31 and 33.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

TEST(DeliveryTest, PostsJsonWithTheServiceHeaders) {
  BugsnagCollector collector;
  // An Error converts to true when it holds a failure, so ASSERT_FALSE here means that delivery
  // succeeded.
  ASSERT_FALSE(Deliver(collector.NotifyUrl(), kKey, "4", R"({"a":1})"));
  auto requests = collector.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const json& headers = requests[0]["headers"];
  EXPECT_EQ(requests[0]["path"], "/");
  EXPECT_EQ(headers["Content-Type"], "application/json");
  EXPECT_EQ(headers["Bugsnag-Api-Key"], kKey);
  EXPECT_EQ(headers["Bugsnag-Payload-Version"], "4");
  // regex_match must cover the whole header, so the time needs exactly three decimals and a final
  // Z, as in 2026-01-02T03:04:05.678Z.
  EXPECT_TRUE(std::regex_match(headers["Bugsnag-Sent-At"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
  EXPECT_EQ(requests[0]["body"], json({{"a", 1}}));
}

TEST(DeliveryTest, FailuresAreErrors) {
  BugsnagCollector failing(Mode::kFail);
  Error err = Deliver(failing.NotifyUrl(), kKey, "4", "{}");
  EXPECT_NE(err.message().find("HTTP status 500"), std::string::npos) << err.message();

  // A key of any other length is never sent.
  for (const char* key : {"", "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0"}) {
    EXPECT_TRUE(Deliver(failing.NotifyUrl(), key, "4", "{}").Is(ErrInvalidApiKey()));
  }
  // The one request is that of the first call, so the three refused keys were stopped before
  // anything was sent.
  EXPECT_EQ(failing.Requests().size(), 1u);

  BugsnagCollector stalled(Mode::kStall);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(Deliver(stalled.NotifyUrl(), kKey, "4", "{}", 300ms));
  // The ceiling is loose next to the 300 ms limit, so a busy machine does not fail the test, while
  // a call that waits far past its limit does.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(PayloadTest, EventBodyFields) {
  NotifierSettings settings;
  settings.api_key = kKey;
  settings.app_type = "CorvantaSupport";
  settings.app_version = "0.14.168";
  settings.release_stage = "production";
  settings.hostname = "host-1";
  Event event;
  event.error = {"boom", {{"/bin/x", 0, "main", true}}};
  event.error_class = "support crash";
  event.severity = "error";
  event.severity_reason = "unhandledPanic";
  event.unhandled = true;
  event.user = {"agent", "host-1", ""};
  event.meta_data["Extra"]["componentName"] = "support";
  // The counts are given as Notify would leave them after counting an unhandled report;
  // EventPayload must copy them without adding to them.
  event.session = std::make_shared<Session>(Session{"id-1", "2026-01-02T03:04:05.678Z", 0, 1});
  json body = EventPayload(event, settings);
  EXPECT_EQ(body["apiKey"], kKey);
  // Only the presence of the notifier's own details is checked, so changing their values does not
  // break this test.
  EXPECT_TRUE(body["notifier"].contains("name") && body["notifier"].contains("version") &&
              body["notifier"].contains("url"));
  const json& e = body["events"][0];
  EXPECT_EQ(e["payloadVersion"], "4");
  EXPECT_EQ(e["exceptions"], json::parse(R"([{"errorClass":"support crash","message":"boom",
      "stacktrace":[{"file":"/bin/x","lineNumber":0,"method":"main","inProject":true}]}])"));
  EXPECT_EQ(e["severity"], "error");
  EXPECT_EQ(e["severityReason"], json({{"type", "unhandledPanic"}}));
  EXPECT_EQ(e["unhandled"], true);
  EXPECT_EQ(e["app"],
            json({{"type", "CorvantaSupport"}, {"version", "0.14.168"}, {"releaseStage", "production"}}));
  EXPECT_EQ(e["device"]["hostname"], "host-1");
  EXPECT_EQ(e["device"]["osName"], kOsToken);
  EXPECT_EQ(e["user"], json({{"id", "agent"}, {"name", "host-1"}, {"email", ""}}));
  EXPECT_EQ(e["metaData"], json({{"Extra", {{"componentName", "support"}}}}));
  EXPECT_EQ(e["session"], json::parse(R"({"id":"id-1","startedAt":"2026-01-02T03:04:05.678Z",
      "events":{"handled":0,"unhandled":1}})"));

  json session = SessionPayload(*event.session, settings);
  // The session counts carry the start time cut down to the minute: 03:04:05.678 becomes 03:04:00,
  // while the event above keeps the milliseconds.
  EXPECT_EQ(session["sessionCounts"],
            json::parse(R"([{"startedAt":"2026-01-02T03:04:00Z","sessionsStarted":1}])"));
  EXPECT_EQ(session["app"]["type"], "CorvantaSupport");
}

TEST(NotifierTest, ConfigureAppliesSetFieldsAndRunsThePanicHandlerOnce) {
  int runs = 0;
  NotifierSettings first;
  first.app_type = "First";
  first.panic_handler = [&runs] { ++runs; };
  ConfigureNotifier(first);
  NotifierSettings second;
  second.app_version = "2";
  ConfigureNotifier(second);
  NotifierSettings current = CurrentSettings();
  // The second call left app_type unset, so the first call's value must survive it. Neither call
  // here sets the release stage or session capture, so those two checks rely on the values already
  // in the process-wide settings.
  EXPECT_EQ(current.app_type, "First");
  EXPECT_EQ(current.app_version, "2");
  EXPECT_EQ(current.release_stage, "production");
  EXPECT_TRUE(current.auto_capture_sessions.value_or(false));
  // The first configuration of this test process may have happened in another test; the
  // handler never runs more than once either way.
  EXPECT_LE(runs, 1);
}

// Only the key and the endpoint change; everything else stays as earlier tests left it. The
// endpoint outlasts the collector, so a later test must call this with its own before it sends.
void SendReportsTo(const BugsnagCollector& collector) {
  NotifierSettings settings;
  settings.api_key = kKey;
  settings.notify_endpoint = collector.NotifyUrl();
  ConfigureNotifier(settings);
}

TEST(NotifierTest, NotifyAppliesReportDataAndHooks) {
  BugsnagCollector collector;
  SendReportsTo(collector);
  // The hook stays registered after this test returns, so the flag it reads needs static storage.
  static bool stop_next = false;
  OnBeforeNotify([](Event& event, const NotifierSettings&) {
    if (stop_next) return Error::New("stopped");
    event.meta_data["Hook"]["seen"] = "yes";
    return Error();
  });
  // The handled state belongs to the notifier and is applied first; the error class and metadata
  // of the call are then added to the same event.
  Notifier notifier({HandledState{true, "error", "unhandledPanic", ""}});
  ASSERT_FALSE(notifier.Notify({"crash", {}}, {ErrorClass{"support crash"}, MetaData{{"Extra", {{"k", "v"}}}}}));
  stop_next = true;
  EXPECT_EQ(Notify({"never sent", {}}, {}).message(), "stopped");
  // Leaving the flag set would make the hook stop the reports of tests that run later in this
  // process.
  stop_next = false;

  auto requests = collector.Requests();
  // Two reports were made, so a single request shows that the hook's error kept the second from
  // being sent.
  ASSERT_EQ(requests.size(), 1u);
  const json& e = requests[0]["body"]["events"][0];
  EXPECT_EQ(e["exceptions"][0]["errorClass"], "support crash");
  EXPECT_EQ(e["exceptions"][0]["message"], "crash");
  EXPECT_EQ(e["severity"], "error");
  EXPECT_EQ(e["unhandled"], true);
  EXPECT_EQ(e["metaData"]["Extra"]["k"], "v");
  EXPECT_EQ(e["metaData"]["Hook"]["seen"], "yes");
  // Without a SessionContext in the data, the payload leaves the key out altogether instead of
  // sending null.
  EXPECT_FALSE(e.contains("session"));
}

// A 30 MB message (a flood of a peer's text in an error) reaches the service as a report of
// ordinary size: the message's start and end with a note of what was left out.
TEST(NotifierTest, AHugeMessageIsSentCut) {
  BugsnagCollector collector;
  SendReportsTo(collector);
  const std::string head = "failed to execute command; output:\n";
  const std::string tail = "\n 30  * * *\nexit status 1";
  const std::string message = head + std::string(30'000'000, '.') + tail;
  // Two texts are oversized, the message and one metadata value. Each is held to its own bound
  // below, and the whole body to kMaxPayloadBytes.
  ASSERT_FALSE(Notify({message, {}}, {MetaData{{"Extra", {{"peer", std::string(1'000'000, 'p')}}}}}));

  auto requests = collector.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_LE(requests[0]["body"].dump().size(), kMaxPayloadBytes);
  const json& e = requests[0]["body"]["events"][0];
  std::string sent = e["exceptions"][0]["message"];
  // The allowance of 40 is for the note inserted at the cut, which comes on top of the bound.
  EXPECT_LE(sent.size(), kEventBounds.message + 40);
  // In the message, filler dots follow head and precede tail, so finding them here shows that both
  // ends were kept whole.
  EXPECT_TRUE(sent.starts_with(head + "...")) << sent.substr(0, 100);
  EXPECT_TRUE(sent.ends_with("..." + tail));
  // The note must give the amount left out as the message's length less the bound, without
  // counting the note itself.
  EXPECT_NE(sent.find(text::CutNote(message.size() - kEventBounds.message)), std::string::npos);
  EXPECT_LE(e["metaData"]["Extra"]["peer"].get<std::string>().size(), kEventBounds.text + 40);
}

// This relies on the test not running as the monitor process; StartSession then returns before it
// creates a session or starts a thread.
TEST(NotifierTest, NoSessionOutsideTheMonitorProcess) {
  EXPECT_EQ(StartSession(CurrentSettings()).session, nullptr);
}

}  // namespace
}  // namespace vantlib::bugsnag
