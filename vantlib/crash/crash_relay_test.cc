/*
 * Checks when text that may be a crash is let out, first on HoldBack alone and then through
 * RelayWithHoldBack reading a real pipe. One table of timed pieces serves both levels: one test
 * feeds the pieces directly, the other writes them from the test thread while a second thread
 * relays. The tests supply the time as offsets from a default time point, so no case depends on
 * how fast the machine runs. Two further tests cover text over the hold limit and a crash text of
 * 20 MB.
 */
#include "vantlib/crash/crash_relay.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "vantlib/base/bounded_text.h"
#include "vantlib/crash/crash_text.h"

namespace vantlib::crash {
namespace {

using namespace std::chrono_literals;
using Clock = HoldBack::Clock;

struct Piece {
  std::string text;
  Clock::duration at;  // arrival, since the start
};

// The whole output of a case is `relayed` followed by `crash`, so a case also shows that no byte
// is dropped, doubled or reordered.
struct Case {
  const char* name;
  std::vector<Piece> pieces;
  std::string relayed;  // copied out as plain text, up to the end of input
  std::string crash;    // held back at the end, and copied out then
};

// The times are set against the default wait of 300 ms: a piece 299 ms after the marker still
// belongs to the crash, one at 300 ms does not. An empty `crash` means that a later piece ended
// the last wait, or that no marker was found.
std::vector<Case> Cases() {
  return {
      {"plain text passes at once",
       {{"warning one\n", 0ms}, {"warning two\n", 5ms}},
       "warning one\nwarning two\n",
       ""},
      {"crash text at the end is held back",
       {{"log line\npanic: boom\n", 0ms}, {"\nthread 1:\n", 10ms}},
       "log line\n",
       "panic: boom\n\nthread 1:\n"},
      {"fatal error marker",
       {{"fatal error: segmentation violation\n", 0ms}},
       "",
       "fatal error: segmentation violation\n"},
      {"input within 300 ms of the marker stays with the crash",
       {{"panic: x\n", 0ms}, {"a\n", 150ms}, {"b\n", 299ms}},
       "",
       "panic: x\na\nb\n"},
      {"the 300 ms run from the marker, not from the last input",
       {{"panic: x\n", 0ms}, {"a\n", 250ms}, {"b\n", 400ms}},
       "panic: x\na\nb\n",
       ""},
      {"input after 300 ms shows there was no crash",
       {{"panic: not really\n", 0ms}, {"more output\n", 400ms}},
       "panic: not really\nmore output\n",
       ""},
      {"exactly 300 ms is too late", {{"panic: x\n", 0ms}, {"y\n", 300ms}}, "panic: x\ny\n", ""},
      {"the rest is scanned again for a later marker",
       {{"panic: first\n", 0ms}, {"text\nfatal error: second\n", 500ms}, {"tail\n", 600ms}},
       "panic: first\ntext\n",
       "fatal error: second\ntail\n"},
      {"panic is looked for before fatal error",
       {{"fatal error: a\npanic: b\n", 0ms}},
       "fatal error: a\n",
       "panic: b\n"},
      {"a marker inside a line is plain text",
       {{"Error: unknown command \"panic:\" for \"x\"\n", 0ms}, {"{\"message\":\"fatal error: no\"}\n", 5ms}},
       "Error: unknown command \"panic:\" for \"x\"\n{\"message\":\"fatal error: no\"}\n",
       ""},
      {"a piece that continues a line does not start one",
       {{"half a line, ", 0ms}, {"panic: x\n", 5ms}},
       "half a line, panic: x\n",
       ""},
      {"a marker split between two reads at a line start",
       {{"log line\nfatal er", 0ms}, {"ror: aborted\n", 5ms}},
       "log line\n",
       "fatal error: aborted\n"},
      {"a marker split into single bytes", {{"p", 0ms}, {"a", 1ms}, {"nic: x\n", 2ms}}, "", "panic: x\n"},
      {"a line start that only looked like a marker", {{"pa", 0ms}, {"per\n", 5ms}}, "paper\n", ""},
      {"a possible marker left at the end of input is plain text", {{"done\nfatal", 0ms}}, "done\nfatal", ""},
      {"after a late marker, the rest of its line is not a line start",
       {{"panic: a panic: b\n", 0ms}, {"c\n", 400ms}},
       "panic: a panic: b\nc\n",
       ""},
  };
}

// Takes every write whole and reports success. It has no lock, so `text` is read only after the
// relaying thread has been joined.
class StringWriter : public Writer {
 public:
  WriteResult Write(std::string_view p) override {
    text.append(p);
    return {p.size(), Error()};
  }
  std::string text;
};

TEST(HoldBackTest, HoldsBackCrashTextByTheArrivalRule) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    HoldBack hold_back;
    std::string relayed;
    Clock::time_point start{};
    for (const Piece& piece : c.pieces) relayed += hold_back.Feed(piece.text, start + piece.at);
    EXPECT_EQ(hold_back.CrashText(), c.crash);
    // The sum is compared because Feed may keep back a line start that turns out to be plain text:
    // for "done\nfatal" it returns "done\n", and "fatal" comes only from Flush.
    EXPECT_EQ(relayed + hold_back.Flush(), c.relayed + c.crash);
  }
}

// Held-back text beyond the limit (64 bytes here) is let out at once, and what follows within
// the wait passes straight on; the crash text is still reported.
TEST(HoldBackTest, HeldTextOverTheLimitIsLetOut) {
  // 101 bytes, so this line alone takes the held text over the limit of 64, while the short marker
  // lines stay below it.
  const std::string long_line = std::string(100, 'x') + "\n";
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    std::string relayed;  // copied out before the end of input
    std::string crash;
    std::string flushed;  // still held back at the end
  } cases[] = {
      {"let out at once, reported at the end",
       {{"log\npanic: x\n", 0ms}, {long_line, 10ms}, {"thread 1:\n", 20ms}},
       "log\npanic: x\n" + long_line + "thread 1:\n",
       "panic: x\n" + long_line + "thread 1:\n",
       ""},
      {"over the limit in the marker's own piece",
       {{"panic: x\n" + long_line, 0ms}},
       "panic: x\n" + long_line,
       "panic: x\n" + long_line,
       ""},
      {"after the wait, only new input is scanned again",
       {{"panic: x\n" + long_line, 0ms}, {"fatal error: y\n", 50ms}, {"tail\npanic: real\n", 400ms}},
       "panic: x\n" + long_line + "fatal error: y\ntail\n",
       "panic: real\n",
       "panic: real\n"},
      {"a line left open when letting out is no line start",
       {{"panic: x\n" + std::string(100, 'y'), 0ms}, {"panic: z\n", 400ms}, {"end\n", 800ms}},
       "panic: x\n" + std::string(100, 'y') + "panic: z\nend\n",
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HoldBack hold_back(300ms, 64);
    std::string relayed;
    for (const Piece& piece : c.pieces) relayed += hold_back.Feed(piece.text, Clock::time_point{} + piece.at);
    // Compared before Flush, unlike in the test above, so that text let out too late shows up here
    // and is not hidden in the total.
    EXPECT_EQ(relayed, c.relayed);
    EXPECT_EQ(hold_back.CrashText(), c.crash);
    EXPECT_EQ(hold_back.Flush(), c.flushed);
  }
}

// The relay reads a pipe; the test hands it one piece at a time and sets the time it reads.
TEST(RelayWithHoldBackTest, CopiesAPipeAndReturnsTheCrashText) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::mutex mu;
    std::condition_variable changed;
    size_t reads = 0;
    Clock::time_point arrival{};
    // The relay calls this after read has returned a piece and before feeding it, so the count
    // tells the test thread that the piece has left the pipe.
    auto now = [&] {
      std::lock_guard lock(mu);
      ++reads;
      changed.notify_all();
      return arrival;
    };
    StringWriter out;
    std::string crash;
    std::thread relay([&] { crash = RelayWithHoldBack(fds[0], out, now); });
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      {
        // The time is set before the write, because the relay may read the piece and ask for the
        // time as soon as it is in the pipe.
        std::lock_guard lock(mu);
        arrival = Clock::time_point{} + c.pieces[i].at;
      }
      ASSERT_EQ(write(fds[1], c.pieces[i].text.data(), c.pieces[i].text.size()),
                static_cast<ssize_t>(c.pieces[i].text.size()));
      // Without this wait the next piece could join the present one in the pipe and be read with
      // it, and a case such as "p", "a", "nic: x\n" would no longer test the split.
      std::unique_lock lock(mu);
      changed.wait(lock, [&] { return reads == i + 1; });
    }
    close(fds[1]);
    relay.join();
    close(fds[0]);
    EXPECT_EQ(out.text, c.relayed + c.crash);  // the crash text too, last
    EXPECT_EQ(crash, c.crash);
  }
}

// 20 MB of "crash" text on the monitor's input: all of it is relayed, in order, and the copy
// a report is made from keeps the message's start and the stack below it, within its bound.
TEST(RelayWithHoldBackTest, AHugeCrashTextIsRelayedWholeAndReportedCut) {
  const std::string frames =
      "\nthread 7:\n"
      "/opt/CorvantaSupport(_ZN7vantlib5crash6detail5CrashEv+0x1c) [0x55d0c0a1b2c3]\n"
      "/opt/CorvantaSupport(main+0x42) [0x55d0c0a1b300]\n";
  const std::string message_line = "panic: std::runtime_error: " + std::string(10'000'000, 'w');
  const std::string input = "warning first\n" + message_line + "\n" + frames + std::string(10'000'000, '\n');
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  StringWriter out;
  std::string crash;
  // The clock stands still, so the wait never runs out and everything from the marker on counts as
  // crash text.
  std::thread relay([&] { crash = RelayWithHoldBack(fds[0], out, [] { return Clock::time_point{}; }); });
  for (size_t at = 0; at < input.size();) {
    ssize_t n = write(fds[1], input.data() + at, input.size() - at);
    ASSERT_GT(n, 0);
    at += static_cast<size_t>(n);
  }
  close(fds[1]);
  relay.join();
  close(fds[0]);
  EXPECT_TRUE(out.text == input) << "relayed " << out.text.size() << " of " << input.size() << " bytes";

  // Before its last line the kept text is below the text bound; that line can add up to the line
  // bound, and the 100 bytes leave room for the cut notes and line breaks.
  EXPECT_LE(crash.size(), kMaxCrashTextBytes + kMaxCrashLineBytes + 100);
  EXPECT_TRUE(crash.starts_with("panic: std::runtime_error: www"));
  // The empty lines after the stack are kept up to the bound, and the rest is counted.
  size_t note_at = crash.rfind("[... ");
  ASSERT_NE(note_at, std::string::npos);
  uint64_t left_out = std::stoull(crash.substr(note_at + 5));
  EXPECT_EQ(crash.substr(note_at), text::CutNote(left_out) + "\n");
  // The line breaks kept after the frames and the bytes counted in the note must add up to the
  // 10,000,000 put there.
  EXPECT_EQ(note_at - (crash.find(frames) + frames.size()) + left_out, 10'000'000u);
  Expected<CrashRecord> parsed = ParseCrashText(crash, {"main"});
  ASSERT_FALSE(parsed.err) << parsed.err.message();
  EXPECT_TRUE(parsed.value.message.starts_with("std::runtime_error: www"));
  // The marker counts towards the line bound too, so the note's number comes from the whole first
  // line, not from the message alone.
  EXPECT_TRUE(parsed.value.message.ends_with("www " + text::CutNote(message_line.size() - kMaxCrashLineBytes)));
  EXPECT_EQ(parsed.value.stacktrace.size(), 2u);
}

}  // namespace
}  // namespace vantlib::crash
