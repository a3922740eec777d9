#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/diagnose/interfaces.h"

namespace corvanta::diagnose {

std::string LinkLayerAddress(const ifaddrs& entry) {
  if (entry.ifa_addr == nullptr || entry.ifa_addr->sa_family != AF_PACKET) return {};
  const auto* link = reinterpret_cast<const sockaddr_ll*>(entry.ifa_addr);
  size_t length = std::min<size_t>(link->sll_halen, sizeof link->sll_addr);
  // IP tunnels report their endpoint address here; that is no hardware address.
  bool tunnel = link->sll_hatype == ARPHRD_TUNNEL || link->sll_hatype == ARPHRD_TUNNEL6 ||
                link->sll_hatype == ARPHRD_SIT || link->sll_hatype == ARPHRD_IPGRE;
  bool all_zero = std::all_of(link->sll_addr, link->sll_addr + length, [](uint8_t b) { return b == 0; });
  if (length == 0 || tunnel || all_zero) return {};
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    if (i > 0) text += ':';
    text += fmt::format("{:02x}", link->sll_addr[i]);
  }
  return text;
}

}  // namespace corvanta::diagnose
