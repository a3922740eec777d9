/*
 * Checks that oversized events are cut to their bounds, ordinary ones pass unchanged, and the JSON
 * body keeps to its limit. FloodedEvent supplies the oversized input, with a filler byte chosen by
 * the test. Settings supplies what the payload needs besides the event.
 */
#include "vantlib/bugsnag/event_bounds.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vantlib/base/bounded_text.h"
#include "vantlib/bugsnag/payload.h"

namespace vantlib::bugsnag {
namespace {

using nlohmann::json;

NotifierSettings Settings() {
  NotifierSettings settings;
  settings.api_key = "0123456789abcdef0123456789abcdef";
  settings.hostname = "host-1";
  return settings;
}

// Every text of an event filled by a peer, far past the bounds.
Event FloodedEvent(char filler) {
  Event event;
  // The recognisable start and end let the tests see that a cut takes from the middle.
  event.error.message =
      "failed to execute command; output:\n" + std::string(20'000'000, filler) + "\nexit status 1";
  event.error_class = std::string(100'000, filler);
  for (int i = 0; i < 1000; ++i) {
    event.error.stacktrace.push_back({std::string(2000, filler), 0, std::string(2000, filler), false});
  }
  // Spreads 200 entries over Tab0 to Tab3, 50 in each; i = 5 gives key5 in Tab1.
  for (int i = 0; i < 200; ++i) {
    event.meta_data["Tab" + std::to_string(i % 4)]["key" + std::to_string(i)] = std::string(2000, filler);
  }
  // The names above are all short, so this entry is the one with a tab and key beyond the text
  // bound.
  event.meta_data[std::string(5000, 't')][std::string(5000, 'k')] = "v";
  event.user = {std::string(2000, filler), std::string(2000, filler), std::string(2000, filler)};
  return event;
}

TEST(EventBoundsTest, EveryTextAndListIsCut) {
  for (const EventBounds& bounds : {kEventBounds, kTightEventBounds}) {
    SCOPED_TRACE(bounds.message);
    Event event = FloodedEvent('x');
    // Copied first because BoundEvent cuts in place and the checks below need the uncut message.
    const std::string message = event.error.message;
    BoundEvent(event, bounds);
    EXPECT_EQ(event.error.message, text::KeepHeadAndTail(message, bounds.message));
    EXPECT_TRUE(event.error.message.starts_with("failed to execute command; output:\nxxx"));
    EXPECT_TRUE(event.error.message.ends_with("xxx\nexit status 1"));
    // The message has 35 + 20000000 + 14 = 20000049 bytes. With a bound of 32768 the note must
    // report 19967281 left out, so the bound counts the kept text and the note comes on top.
    EXPECT_NE(event.error.message.find(text::CutNote(message.size() - bounds.message)), std::string::npos);

    auto within = [&](const std::string& text) {
      // Allows for the note as well. No text passed here loses as many as 1000000 bytes, so the
      // note for that number is long enough for all of them.
      EXPECT_LE(text.size(), bounds.text + text::CutNote(1'000'000).size());
    };
    within(event.error_class);
    EXPECT_EQ(event.error.stacktrace.size(), bounds.frames);
    for (const auto& frame : event.error.stacktrace) {
      within(frame.file);
      within(frame.method);
    }
    size_t entries = 0;
    for (const auto& [tab, values] : event.meta_data) {
      within(tab);
      for (const auto& [key, value] : values) {
        within(key);
        within(value);
        ++entries;
      }
    }
    // 201 entries went in, more than either bound, so the count must meet the bound exactly.
    EXPECT_EQ(entries, bounds.entries);
    within(event.user.id);
    within(event.user.name);
    within(event.user.email);
  }
}

TEST(EventBoundsTest, AnOrdinaryEventIsLeftAsItIs) {
  Event event;
  event.error = {"failed to execute command; output:\n 1  hop (192.0.2.1)\n\nexit status 1",
                 {{"/bin/x", 0, "main", true}}};
  event.error_class = "traceroute failed";
  event.meta_data["Extra"]["componentName"] = "support";
  event.meta_data["Device"]["osVersion"] = "macOS 14.5";
  event.user = {"agent", "host-1", ""};
  Event bounded = event;
  BoundEvent(bounded, kEventBounds);
  EXPECT_EQ(bounded.error.message, event.error.message);
  EXPECT_EQ(bounded.error.stacktrace, event.error.stacktrace);
  EXPECT_EQ(bounded.error_class, event.error_class);
  EXPECT_EQ(bounded.meta_data, event.meta_data);
  EXPECT_EQ(bounded.user.id, event.user.id);
  // Equal to a plain dump of the uncut event, which shows that the body too is neither cut nor
  // altered by the replacement of bytes.
  EXPECT_EQ(BoundedEventBody(event, Settings()), EventPayload(event, Settings()).dump());
}

// Control bytes escape six-fold in JSON, so the ordinary bounds alone would let the body grow
// past its limit; bytes that are not UTF-8 must not stop the report either.
TEST(EventBoundsTest, TheBodyStaysWithinItsLimitWhateverTheBytes) {
  // The texts of 128 frames alone hold 128*2*1024 = 262144 bytes. Control bytes make that 1572864
  // in JSON, and \xff, replaced by the three bytes of U+FFFD, makes it 786432; both exceed 524288
  // and need the tight bounds.
  for (char filler : {'x', '\x01', '\xff'}) {
    // Goes through unsigned char so that \xff is shown as 255 where char is signed.
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(filler)));
    std::string body = BoundedEventBody(FloodedEvent(filler), Settings());
    EXPECT_LE(body.size(), kMaxPayloadBytes);
    // parse throws on malformed JSON and on invalid UTF-8, so getting past this line is a check in
    // itself.
    json parsed = json::parse(body);
    std::string message = parsed["events"][0]["exceptions"][0]["message"];
    // Start and end must survive even when the message has been cut twice, first to 32768 bytes
    // and then to 4096.
    EXPECT_TRUE(message.starts_with("failed to execute command; output:\n"));
    EXPECT_TRUE(message.ends_with("\nexit status 1"));
    EXPECT_NE(message.find(" bytes left out ...]"), std::string::npos);
  }
}

}  // namespace
}  // namespace vantlib::bugsnag
