#include "vantlib/dns/hosts_file.h"

#include <gtest/gtest.h>

namespace vantlib::dns {
namespace {

// Every system's hosts file names localhost; no one's names a reserved invalid domain.
TEST(HostsFileTest, TellsWhetherTheHostsFileAnswers) {
  EXPECT_TRUE(InHostsFile("localhost"));
  EXPECT_FALSE(InHostsFile("no-such-name.invalid"));
}

}  // namespace
}  // namespace vantlib::dns
