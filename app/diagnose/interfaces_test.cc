#include "app/diagnose/interfaces.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

namespace corvanta::diagnose {
namespace {

TEST(FlagWordsTest, FixedOrderAndOnlyKnownFlags) {
  EXPECT_TRUE(FlagWords(0).empty());
  // The mask carries no order, so the words follow the function's own; IFF_RUNNING has no word and
  // is left out.
  EXPECT_EQ(FlagWords(IFF_MULTICAST | IFF_LOOPBACK | IFF_UP | IFF_RUNNING),
            (std::vector<std::string>{"up", "loopback", "multicast"}));
  EXPECT_EQ(FlagWords(IFF_UP | IFF_BROADCAST | IFF_LOOPBACK | IFF_POINTOPOINT | IFF_MULTICAST),
            (std::vector<std::string>{"up", "broadcast", "loopback", "pointtopoint", "multicast"}));
}

TEST(CidrTextTest, AddressWithPrefixAndNoZone) {
  in_addr v4{};
  ::inet_pton(AF_INET, "192.0.2.10", &v4);
  EXPECT_EQ(CidrText(AF_INET, &v4, 24), "192.0.2.10/24");
  in6_addr v6{};
  ::inet_pton(AF_INET6, "fe80::1", &v6);
  EXPECT_EQ(CidrText(AF_INET6, &v6, 64), "fe80::1/64");
  // A family other than the two IP ones gives an empty string, not an error.
  EXPECT_EQ(CidrText(AF_UNIX, &v6, 64), "");

  // The eight bytes not written out are zero, so the mask has 8 * 8 = 64 leading ones. Limited to
  // its first 3 bytes it gives 24.
  const uint8_t mask[16] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(PrefixLength(mask, 16), 64);
  EXPECT_EQ(PrefixLength(mask, 3), 24);
}

TEST(HardwareAddressTextTest, WholeAddressOfAnyLength) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string text;
  };
  const Case cases[] = {
      {{0x02, 0x00, 0x00, 0xab, 0x0c, 0x01}, "02:00:00:ab:0c:01"},
      // InfiniBand: 20 bytes, all of them shown.
      {{0x80, 0x00, 0x02, 0x08, 0xfe, 0x80, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x02, 0xc9, 0x03, 0x00, 0x0a, 0xbc, 0xde},
       "80:00:02:08:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0a:bc:de"},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, ""},  // loopback: no hardware address
      {{}, ""},
  };
  // The empty row passes size 0, and data() of an empty vector may be null, so the size has to
  // settle the result.
  for (const Case& c : cases) EXPECT_EQ(HardwareAddressText(c.bytes.data(), c.bytes.size()), c.text);
}

// An embedded scope sits in the second 16-bit group: the 4 in fe80:4::1. The last rows show that
// the same group is ordinary address data elsewhere and must survive.
TEST(ClearEmbeddedScopeTest, OnlyLinkLocalAndInterfaceLocalScopesAreCleared) {
  struct Case {
    const char* embedded;
    const char* shown;
  };
  const Case cases[] = {
      {"fe80:4::1", "fe80::1"},
      {"fe80:1f::aede:48ff:fe00:1122", "fe80::aede:48ff:fe00:1122"},
      {"febf:4::1", "febf::1"},  // the whole of fe80::/10
      {"ff02:4::1", "ff02::1"},  // link-local multicast
      {"ff01:4::1", "ff01::1"},  // interface-local multicast
      {"fe80::1", "fe80::1"},
      {"fec0:4::1", "fec0:4::1"},  // site-local: no scope inside
      {"ff05:4::1", "ff05:4::1"},
      {"2001:db8:4::1", "2001:db8:4::1"},
      {"::1", "::1"},
  };
  for (const Case& c : cases) {
    in6_addr address{};
    // Stops on a mistyped table entry, which would otherwise leave the address at zero.
    ASSERT_EQ(::inet_pton(AF_INET6, c.embedded, &address), 1) << c.embedded;
    ClearEmbeddedScope(address);
    EXPECT_EQ(CidrText(AF_INET6, &address, 64), std::string(c.shown) + "/64") << c.embedded;
  }
}

TEST(ListInterfacesTest, LoopbackIsListedWithoutHardwareAddress) {
  vantlib::Expected<std::vector<Interface>> list = ListInterfaces();
  ASSERT_FALSE(list.err) << list.err.message();
  // Looks for the flag, since the loopback interface's name differs between systems.
  auto lo = std::find_if(list.value.begin(), list.value.end(), [](const Interface& i) {
    return std::find(i.flags.begin(), i.flags.end(), "loopback") != i.flags.end();
  });
  ASSERT_NE(lo, list.value.end());
  EXPECT_GT(lo->mtu, 0);
  EXPECT_GT(lo->index, 0);
  // FlagWords puts "up" first whenever it is set, so the front element is enough to check.
  EXPECT_EQ(lo->flags.front(), "up");
  EXPECT_TRUE(lo->hardware_addr.empty());
  EXPECT_NE(std::find(lo->addresses.begin(), lo->addresses.end(), "127.0.0.1/8"), lo->addresses.end());
}

}  // namespace
}  // namespace corvanta::diagnose
