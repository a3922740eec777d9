#include "app/diagnose/interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

#include <gtest/gtest.h>

namespace corvanta::diagnose {
namespace {

TEST(FlagWordsTest, FixedOrderAndOnlyKnownFlags) {
  EXPECT_TRUE(FlagWords(0).empty());
  EXPECT_EQ(FlagWords(IFF_MULTICAST | IFF_LOOPBACK | IFF_UP | IFF_RUNNING),
            (std::vector<std::string>{"up", "loopback", "multicast"}));
  EXPECT_EQ(FlagWords(IFF_UP | IFF_BROADCAST | IFF_LOOPBACK | IFF_POINTOPOINT | IFF_MULTICAST),
            (std::vector<std::string>{"up", "broadcast", "loopback", "pointtopoint", "multicast"}));
}

TEST(CidrTextTest, AddressWithPrefixAndNoZone) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  ::inet_pton(AF_INET, "192.0.2.10", &v4.sin_addr);
  sockaddr_in v4_mask{};
  v4_mask.sin_family = AF_INET;
  ::inet_pton(AF_INET, "255.255.255.0", &v4_mask.sin_addr);
  ifaddrs entry{};
  entry.ifa_addr = reinterpret_cast<sockaddr*>(&v4);
  entry.ifa_netmask = reinterpret_cast<sockaddr*>(&v4_mask);
  EXPECT_EQ(CidrText(entry), "192.0.2.10/24");

  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_scope_id = 2;
  ::inet_pton(AF_INET6, "fe80::1", &v6.sin6_addr);
  sockaddr_in6 v6_mask{};
  v6_mask.sin6_family = AF_INET6;
  ::inet_pton(AF_INET6, "ffff:ffff:ffff:ffff::", &v6_mask.sin6_addr);
  entry.ifa_addr = reinterpret_cast<sockaddr*>(&v6);
  entry.ifa_netmask = reinterpret_cast<sockaddr*>(&v6_mask);
  EXPECT_EQ(CidrText(entry), "fe80::1/64");

  sockaddr other{};
  other.sa_family = AF_UNIX;
  entry.ifa_addr = &other;
  EXPECT_EQ(CidrText(entry), "");
}

TEST(ListInterfacesTest, LoopbackIsListedWithoutHardwareAddress) {
  InterfaceList list = ListInterfaces();
  ASSERT_FALSE(list.err) << list.err.message();
  auto lo = std::find_if(list.interfaces.begin(), list.interfaces.end(), [](const Interface& i) {
    return std::find(i.Flags.begin(), i.Flags.end(), "loopback") != i.Flags.end();
  });
  ASSERT_NE(lo, list.interfaces.end());
  EXPECT_GT(lo->MTU, 0);
  EXPECT_GT(lo->Index, 0);
  EXPECT_EQ(lo->Flags.front(), "up");
  EXPECT_TRUE(lo->HardwareAddr.empty());
  EXPECT_NE(std::find(lo->Addresses.begin(), lo->Addresses.end(), "127.0.0.1/8"), lo->Addresses.end());
}

}  // namespace
}  // namespace corvanta::diagnose
