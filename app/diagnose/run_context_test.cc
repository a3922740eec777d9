/*
 * Feeds literal texts to NameServers and OsReleaseName, so the results do not depend on the
 * machine's own files.
 */
#include "app/diagnose/run_context.h"

#include <gtest/gtest.h>

#include "app/diagnose/os_version.h"

namespace corvanta::diagnose {
namespace {

using Words = std::vector<std::string>;

// In the row with blanks, "nameserver;nothing" is cut at the semicolon, which leaves one word and
// no server.
TEST(RunContextTest, NameServersOfResolvConf) {
  struct Case {
    std::string name;
    std::string text;
    Words servers;
  } cases[] = {
      {"none", "", {}},
      {"in order, other lines skipped",
       "# written by the network manager\nsearch example.test\nnameserver 192.0.2.1\noptions ndots:2\n"
       "nameserver fd00::53\n",
       {"192.0.2.1", "fd00::53"}},
      {"blanks, tabs, comments and a missing final line break",
       "  nameserver\t198.51.100.7  # office\r\nnameserver;nothing\nnameserver 203.0.113.9",
       {"198.51.100.7", "203.0.113.9"}},
      {"a word that only starts like it", "nameservers 192.0.2.1\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NameServers(c.text), c.servers);
  }
  // A file of endless entries gives a bounded list.
  std::string many;
  // 1000 entries are far more than the 16 that NameServers keeps, and i % 250 holds the last
  // number within a valid octet.
  for (int i = 0; i < 1000; ++i) many += "nameserver 192.0.2." + std::to_string(i % 250) + "\n";
  EXPECT_EQ(NameServers(many).size(), 16u);
}

// The quoted rows lose their quotes and the bare one stays as it is. In the last row the key is
// found inside XPRETTY_NAME but not at the start of the line, so the name is empty.
TEST(RunContextTest, OsReleaseName) {
  struct Case {
    std::string text;
    std::string name;
  } cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Alpine Linux v3.19'", "Alpine Linux v3.19"},
      {"PRETTY_NAME=Arch", "Arch"},
      {"NAME=Debian\nXPRETTY_NAME=x\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(OsReleaseName(c.text), c.name);
  }
}

}  // namespace
}  // namespace corvanta::diagnose
