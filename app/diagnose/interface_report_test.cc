/*
 * Runs the interface report against the real host and checks the form of its output, since names
 * and addresses differ between machines. Only the loopback interface is expected by value.
 */
#include "app/diagnose/interface_report.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "tests/support/console_capture.h"

namespace corvanta::diagnose {
namespace {

using testing::ConsoleCapture;

TEST(NetworkConfigurationConsoleTest, ListsInterfacesUnderItsHeading) {
  ConsoleCapture console;
  ASSERT_FALSE(NetworkConfigurationConsole(vantlib::Context::Background(), console.printer()));
  const std::string heading = "\n--- Validating host network interfaces ---\n";
  ASSERT_EQ(console.text().substr(0, heading.size()), heading);
  // Three line forms are allowed: an interface with its flags, an indented address with prefix,
  // and an indented ether line.
  static const std::regex line(R"((\S+  mtu:\d+  flags:\[[a-z ]*\]|    [0-9a-f.:]+/\d+|    ether [0-9a-f:]+))");
  std::istringstream lines(console.text().substr(heading.size()));
  bool loopback_seen = false;
  for (std::string l; std::getline(lines, l);) {
    EXPECT_TRUE(std::regex_match(l, line)) << l;
    // The bracket is left open because more words, such as multicast, may follow.
    if (l.find("flags:[up loopback") != std::string::npos) {
      loopback_seen = true;
      EXPECT_NE(console.text().find(l + "\n    127.0.0.1/8\n"), std::string::npos) << "address follows its name";
    }
  }
  EXPECT_TRUE(loopback_seen);
}

}  // namespace
}  // namespace corvanta::diagnose
