#include "vantlib/crash/application_relay.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"
#include "vantlib/base/pipe.h"
#include "vantlib/crash/monitor_channel.h"

namespace vantlib::crash {
namespace {

using namespace std::chrono_literals;

// The relay as the tool sets it up, with this test in the monitor's place: it holds the
// monitor's ends of the relay and the channel, and reads the relay or not. Standard error
// before the relay is a file.
class RelayUnderTest {
 public:
  explicit RelayUnderTest(std::chrono::milliseconds patience) {
    Pipe relay;
    EXPECT_EQ(OpenPipe(relay), 0);
    Expected<MonitorChannelEnds> channel = OpenMonitorChannel();
    EXPECT_FALSE(channel.err);
    monitor_input_.reset(::dup(relay.read.get()));
    monitor_channel_ = std::move(channel.value.monitor);
    at_.reset(::dup(relay.write.get()));
    original_path_ = dir_.WriteFile("stderr", "");
    ApplicationRelay::Ends ends{.monitor = -1,
                                .channel = std::move(channel.value.application),
                                .relay = std::move(relay.write),
                                .relay_read = std::move(relay.read),
                                .stderr_before = UniqueFd(::open(original_path_.c_str(), O_WRONLY | O_APPEND)),
                                .at = at_.get()};
    relay_.emplace(std::move(ends), patience);
  }

  ApplicationRelay& relay() { return *relay_; }
  // What the monitor would read now, without waiting; "<end>" once the relay has ended.
  std::string MonitorReads() {
    std::string text;
    (void)SetNonBlocking(monitor_input_.get());
    if (!ReadAvailable(monitor_input_.get(), text)) text += "<end>";
    return text;
  }
  void MonitorGoes() { monitor_channel_.reset(); }
  // The words the application said on the channel.
  std::string ChannelWords() {
    char words[16];
    ssize_t n = ::recv(monitor_channel_.get(), words, sizeof words, MSG_DONTWAIT);
    return n > 0 ? std::string(words, static_cast<size_t>(n)) : "";
  }
  std::string Original() const { return corvanta::testing::ReadFileText(original_path_); }

 private:
  corvanta::testing::TempDir dir_;
  std::string original_path_;
  UniqueFd monitor_input_;
  UniqueFd monitor_channel_;
  UniqueFd at_;
  std::optional<ApplicationRelay> relay_;
};

void ExpectWhole(const WriteResult& result, std::string_view p) {
  EXPECT_FALSE(result.err) << result.err.message();
  EXPECT_EQ(result.n, p.size());
}

TEST(ApplicationRelayTest, WritesGoToTheMonitorWhileItTakesThem) {
  RelayUnderTest relay(10s);
  ExpectWhole(relay.relay().Write("one\n"), "one\n");
  ExpectWhole(relay.relay().Write("two\n"), "two\n");
  EXPECT_EQ(relay.MonitorReads(), "one\ntwo\n");
  EXPECT_EQ(relay.Original(), "");
}

// What the monitor had not read when it went is written first, where standard error was.
TEST(ApplicationRelayTest, AfterTheMonitorHasGoneNothingIsLost) {
  RelayUnderTest relay(10s);
  ExpectWhole(relay.relay().Write("unread\n"), "unread\n");
  relay.MonitorGoes();
  ExpectWhole(relay.relay().Write("after\n"), "after\n");
  ExpectWhole(relay.relay().Write("later\n"), "later\n");
  EXPECT_EQ(relay.Original(), "unread\nafter\nlater\n");
}

// A stopped monitor takes nothing. A write larger than the relay holds fills it, waits the
// patience (none here) and goes on where standard error was: the relay's part first, then
// the rest, then later writes. The monitor is told that nothing it may still hold is a crash,
// and its input ends.
TEST(ApplicationRelayTest, AStoppedMonitorIsGivenUpAndNothingIsLost) {
  RelayUnderTest relay(0ms);
  std::string big;
  for (int line = 0; big.size() < 256 * 1024; ++line) big += "debug line " + std::to_string(line) + "\n";
  ExpectWhole(relay.relay().Write(big), big);
  ExpectWhole(relay.relay().Write("later\n"), "later\n");
  EXPECT_EQ(relay.Original(), big + "later\n");
  EXPECT_EQ(relay.ChannelWords(), "E");
  EXPECT_EQ(relay.MonitorReads(), "<end>");
}

}  // namespace
}  // namespace vantlib::crash
