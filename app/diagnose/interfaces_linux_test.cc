#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>

#include <gtest/gtest.h>

#include "app/diagnose/interfaces.h"

namespace corvanta::diagnose {
namespace {

std::string AddressOf(unsigned short hatype, std::vector<uint8_t> bytes) {
  sockaddr_ll link{};
  link.sll_family = AF_PACKET;
  link.sll_hatype = hatype;
  link.sll_halen = static_cast<unsigned char>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), link.sll_addr);
  ifaddrs entry{};
  entry.ifa_addr = reinterpret_cast<sockaddr*>(&link);
  return LinkLayerAddress(entry);
}

TEST(LinkLayerAddressTest, LowerCaseHexBytes) {
  EXPECT_EQ(AddressOf(ARPHRD_ETHER, {0x02, 0, 0, 0xab, 0x0c, 0x01}), "02:00:00:ab:0c:01");
  EXPECT_EQ(AddressOf(ARPHRD_LOOPBACK, {0, 0, 0, 0, 0, 0}), "");
  EXPECT_EQ(AddressOf(ARPHRD_ETHER, {}), "");
  EXPECT_EQ(AddressOf(ARPHRD_TUNNEL, {10, 0, 0, 1}), "");
}

}  // namespace
}  // namespace corvanta::diagnose
