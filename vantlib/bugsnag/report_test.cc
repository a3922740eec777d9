/*
 * Tests warnings end to end: a report is sent to a local collector and its JSON body is compared
 * with the arguments of Warn. Because Warn sends synchronously, the collector's requests can be
 * read as soon as it returns. Reporting state is process-wide and the fixture does not itself
 * clear the throttle, so each test uses its own category and component pairs. Reusing a pair from
 * another test could get the report suppressed.
 */
#include "vantlib/bugsnag/report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <type_traits>

#include "tests/support/bugsnag_collector.h"
#include "tests/support/captured_log.h"
#include "vantlib/base/platform.h"
#include "vantlib/bugsnag/configure.h"
#include "vantlib/bugsnag/metadata.h"
#include "vantlib/bugsnag/notifier.h"
#include "vantlib/bugsnag/state.h"

// Callers with external names, so that their frames carry readable names.
namespace vantlib::bugsnag::testcallers {
[[gnu::noinline]] void WarnFromHere(const Category& category, const Component& component, const Error& err,
                                    const ReportOptions& options) {
  Warn(category, component, err, options);
  asm volatile("");  // keeps this frame on the stack (no tail call)
}
}  // namespace vantlib::bugsnag::testcallers

namespace vantlib::bugsnag {
namespace {

using corvanta::testing::BugsnagCollector;
using corvanta::testing::CapturedLog;
using nlohmann::json;

constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

// Points the notifier at this test's own collector before each test, which also undoes a
// redirection left by an earlier test.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeReporting();
    Point(collector_);
  }
  static void Point(const BugsnagCollector& collector) {
    NotifierSettings settings;
    settings.api_key = kKey;
    settings.app_type = "CorvantaSupport";
    settings.app_version = "0.14.168";
    settings.notify_endpoint = collector.NotifyUrl();
    ConfigureNotifier(settings);
  }
  // Expects exactly one request. With none it returns a null value, so the test goes on to failed
  // expectations instead of indexing an empty list.
  json OnlyEvent() {
    auto requests = collector_.Requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? json() : requests[0]["body"]["events"][0];
  }
  BugsnagCollector collector_;
};

// Runs without the fixture, on the categories built into the reporting state. The first two texts
// contain a known substring; "exit status 1" and the empty text match none and keep the fallback.
TEST(ClassifyTest, CategoryFromTheErrorText) {
  struct Case {
    const char* text;
    const char* category;
  } cases[] = {
      {"traceroute: socket: operation not permitted", "permission error"},
      {"x509: cert does not match pinned fingerprint", "network error"},
      {"exit status 1", "traceroute failed"},
      {"", "traceroute failed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Classify(Category{"traceroute failed"}, Error::New(c.text)).name, c.category) << c.text;
  }
  // An Error without a failure has no text to search, so the fallback comes back directly.
  EXPECT_EQ(Classify(Category{"crash"}, Error()).name, "crash");
}

TEST_F(ReportTest, WarningCarriesCategoryComponentHostMetadataAndTheCallersStack) {
  CapturedLog log;
  // Goes through the external helper so that the top frame has a predictable name.
  testcallers::WarnFromHere(Category{"traceroute failed"}, Component{"support"}, Error::New("exit status 1"), {});
  json event = OnlyEvent();
  EXPECT_EQ(event["exceptions"][0]["errorClass"], "traceroute failed");
  EXPECT_EQ(event["exceptions"][0]["message"], "exit status 1");
  EXPECT_EQ(event["severity"], "warning");
  EXPECT_EQ(event["unhandled"], false);
  // Compares the whole tab, so an unexpected extra key fails the test as well.
  EXPECT_EQ(event["metaData"]["Extra"], json({{"componentName", "support"}}));
  EXPECT_EQ(event["metaData"]["User"], json({{"account", ""}, {"organization", ""}}));
  EXPECT_EQ(event["metaData"]["Device"]["architecture"], kArchToken);
  EXPECT_TRUE(event["metaData"]["Device"].contains("osVersion"));
  // Exactly the entries of the table of what is reported, nothing more.
  json expected = json::object();
  for (const MetadataKey& entry : ReportedMetadataKeys()) {
    // Entries with a host_value function are computed again here; the others take the component's
    // name passed above.
    expected[std::string(entry.tab)][std::string(entry.key)] = entry.host_value ? entry.host_value() : "support";
  }
  EXPECT_EQ(event["metaData"], expected);
  char host[256] = {};
  // One byte is held back so that the zeroed buffer stays terminated even if the name is cut
  // short.
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(event["user"], json({{"id", ""}, {"name", host}, {"email", ""}}));
  const json& top = event["exceptions"][0]["stacktrace"][0];
  // rfind with position 0 is a prefix test; the rest of the name, such as a parameter list, is
  // left open.
  EXPECT_EQ(top["method"].get<std::string>().rfind("vantlib::bugsnag::testcallers::WarnFromHere", 0), 0u) << top;
  EXPECT_EQ(top["inProject"], true);

  auto lines = log.Lines();
  // Only the warning itself is expected; the trace messages written while sending must not show up
  // in the captured log.
  ASSERT_EQ(lines.size(), 1u) << log.Text();
  std::vector<std::string> keys;
  // ordered_json keeps the fields in the order they were written, whereas plain json sorts its
  // keys and would hide a change of order.
  auto ordered = nlohmann::ordered_json::parse(log.Text().substr(0, log.Text().find('\n')));
  for (auto& [key, value] : ordered.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"level", "category", "component", "time", "message"}));
  EXPECT_EQ(lines[0]["level"], "warn");
  EXPECT_EQ(lines[0]["category"], "traceroute failed");
  EXPECT_EQ(lines[0]["component"], "support");
  EXPECT_EQ(lines[0]["message"], "exit status 1");
}

TEST_F(ReportTest, OptionsFillExtraAndPassOtherDataOn) {
  // The extra entry uses the same key as the component's name and must replace it, while the
  // Custom tab has to pass through untouched.
  Warn(Category{"options"}, Component{"support"}, Error::New("e"),
       {.extra = {{"componentName", "replaced"}, {"second", "2"}},
        .data = {MetaData{{"Custom", {{"a", "b"}}}, {"Device", {{"osVersion", "fake"}}}}}});
  json event = OnlyEvent();
  EXPECT_EQ(event["metaData"]["Extra"], json({{"componentName", "replaced"}, {"second", "2"}}));
  EXPECT_EQ(event["metaData"]["Custom"], json({{"a", "b"}}));
  // Start-up host metadata wins over what the report carried.
  EXPECT_EQ(event["metaData"]["Device"]["osVersion"], Reporting().metadata["Device"]["osVersion"]);
}

// Category and component are distinct types: swapped, or as bare texts, they do not compile.
static_assert(std::is_invocable_v<decltype(&Warn), Category, Component, Error, ReportOptions>);
// Guards against a swap of the two arguments, which would otherwise mix up the throttle key and
// the error class without any error.
static_assert(!std::is_invocable_v<decltype(&Warn), Component, Category, Error, ReportOptions>);
static_assert(!std::is_invocable_v<decltype(&Warn), const char*, const char*, Error, ReportOptions>);

// An empty name must not create the tab at all, not even with an empty value.
TEST_F(ReportTest, EmptyComponentGivesNoExtraTab) {
  Warn(Category{"no component"}, Component{""}, Error::New("e"));
  EXPECT_FALSE(OnlyEvent()["metaData"].contains("Extra"));
}

// The first warning stamps its key, the second falls within the window, and the third has another
// component and so a key of its own. That makes two requests from three warnings.
TEST_F(ReportTest, RepeatsWithinTheHourAreNotSent) {
  CapturedLog log;
  Warn(Category{"repeat"}, Component{"support"}, Error::New("first"));
  Warn(Category{"repeat"}, Component{"support"}, Error::New("second"));
  Warn(Category{"repeat"}, Component{"other"}, Error::New("third"));
  auto requests = collector_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["body"]["events"][0]["exceptions"][0]["message"], "first");
  EXPECT_EQ(requests[1]["body"]["events"][0]["exceptions"][0]["message"], "third");
  EXPECT_EQ(log.Lines().size(), 3u);  // every warning is logged, sent or not
}

TEST_F(ReportTest, ClassifiedErrorIsReportedAndThrottledUnderItsCategory) {
  // The text contains "operation not permitted", so the category passed in is replaced before
  // throttling.
  Warn(Category{"traceroute failed"}, Component{"classified"}, Error::New("traceroute: operation not permitted"));
  EXPECT_EQ(OnlyEvent()["exceptions"][0]["errorClass"], "permission error");
  // Throttle does no locking of its own. The lock is taken only after Warn has returned, since
  // Warn needs the same mutex.
  std::lock_guard lock(Reporting().mutex);
  EXPECT_TRUE(Reporting().throttled.Lookup("permission error", "classified").last_sent.has_value());
  // Lookup gives an empty entry for an unknown key, which shows that nothing was stamped under the
  // original category.
  EXPECT_FALSE(Reporting().throttled.Lookup("traceroute failed", "classified").last_sent.has_value());
}

// The failing collector replaces the fixture's one for this test, and Warn must still return
// normally.
TEST_F(ReportTest, FailedDeliveryCostsOneWarningLine) {
  BugsnagCollector failing(BugsnagCollector::Mode::kFail);
  Point(failing);
  CapturedLog log;
  Warn(Category{"traceroute failed"}, Component{"failing"}, Error::New("exit status 1"));
  auto lines = log.Lines();
  // One line is the warning and the second tells of the failed delivery.
  ASSERT_EQ(lines.size(), 2u) << log.Text();
  EXPECT_EQ(lines[1]["level"], "warn");
  EXPECT_EQ(lines[1]["message"].get<std::string>().rfind("unable to report traceroute failed BugSnag event: ", 0),
            0u)
      << lines[1];
  // A single request shows that a failed delivery is not tried again.
  EXPECT_EQ(failing.Requests().size(), 1u);
}

TEST(ConfigureTest, CrashCategoryIsLowerCasedAndKeptWhenEmpty) {
  ConfigureNotifier({});  // the first configuration of this test process runs no panic handler
  Configure(Product{"CorvantaSupport"}, "0.14.168", Category{"Support CRASH"}, kKey);
  EXPECT_EQ(Reporting().crash.name, "support crash");
  // An empty category must leave the earlier name in place.
  Configure(Product{"CorvantaSupport"}, "0.14.168", Category{}, kKey);
  EXPECT_EQ(Reporting().crash.name, "support crash");
  EXPECT_EQ(CurrentSettings().api_key, kKey);
  // Neither call names a release stage; the expected value equals the one Reporting() starts with.
  EXPECT_EQ(CurrentSettings().release_stage, "production");
}

}  // namespace
}  // namespace vantlib::bugsnag
