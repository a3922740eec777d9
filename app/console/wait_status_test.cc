/*
 * Checks when a status line is drawn during waits, what it shows and that it is erased, with a
 * clock moved by hand and a writer that records what it is given. It also covers the tie between
 * the status's context and its parent, and the choice of the last output line.
 */
#include "app/console/wait_status.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/capture_writer.h"

namespace corvanta::console {
namespace {

using namespace std::chrono_literals;
using corvanta::testing::CaptureWriter;
using Writes = std::vector<std::string>;

TEST(WaitStatusTest, DrawsFromTheFirstSecondOnceASecondAndErasesAtTheEnd) {
  CaptureWriter out;
  StatusLine line(out, {true, false}, [] { return 80; });
  // The lambda below captures this by reference, so each addition moves the status's clock without
  // sleeping.
  WaitStatus::Clock::time_point now{};
  {
    WaitStatus status(
        vantlib::Context::Background(),
        [](std::chrono::seconds elapsed, std::string_view output) {
          return fmt::format("{}s {}", elapsed.count(), LastLine(output));
        },
        line, [&] { return now; });
    const vantlib::Context& ctx = status.context();
    ctx.ReportWait("");  // a quick step draws nothing
    now += 999ms;
    ctx.ReportWait("traceroute to x\n");
    // 999 + 201 = 1200 ms, past the first second, so the next report draws "1s".
    now += 201ms;
    ctx.ReportWait("traceroute to x\n");
    now += 500ms;
    ctx.ReportWait("traceroute to x\n 1  gw\n");  // same second: wait for the next one
    // 1200 + 500 + 400 = 2100 ms, so "2s" is drawn, with the unfinished hop as its last line.
    now += 400ms;
    ctx.ReportWait("traceroute to x\n 1  gw\n 2  *");
  }
  EXPECT_EQ(out.writes(), (Writes{"\r\x1b[2K1s traceroute to x", "\r\x1b[2K2s  2  *", "\r\x1b[2K"}));
}

TEST(WaitStatusTest, ContextEndsWithItsParent) {
  CaptureWriter out;
  StatusLine line(out, {true, false}, [] { return 80; });
  auto parent = vantlib::Context::WithCancel(vantlib::Context::Background());
  WaitStatus status(
      parent, [](std::chrono::seconds, std::string_view) { return std::string(); }, line);
  // Cancelled after the status was built, so the state has to pass on later, not just at
  // construction.
  parent.Cancel();
  EXPECT_TRUE(status.context().Err().Is(vantlib::ErrCanceled()));
}

TEST(WaitStatusTest, LastLineOfACommandsOutput) {
  struct Case {
    std::string output;
    std::string line;
  } cases[] = {
      {"", ""},
      {"\n\n", ""},
      {"heading\n", "heading"},
      {"heading\n 1  gw\n\n", " 1  gw"},
      {"heading\n 1  gw\n 2  *", " 2  *"},  // a hop still being probed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(LastLine(c.output), c.line);
  }
}

}  // namespace
}  // namespace corvanta::console
