/*
 * Helpers that turn raw interface data into the text of the host report: flag words, prefix
 * lengths, addresses and hardware addresses. They keep no state and make no interface queries.
 */
#include "app/diagnose/interfaces.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <bit>

namespace corvanta::diagnose {

std::vector<std::string> FlagWords(unsigned flags) {
  std::vector<std::string> words;
  if (flags & IFF_UP) words.emplace_back("up");
  if (flags & IFF_BROADCAST) words.emplace_back("broadcast");
  if (flags & IFF_LOOPBACK) words.emplace_back("loopback");
  if (flags & IFF_POINTOPOINT) words.emplace_back("pointtopoint");
  if (flags & IFF_MULTICAST) words.emplace_back("multicast");
  return words;
}

int PrefixLength(const uint8_t* mask, size_t size) {
  int bits = 0;
  for (size_t i = 0; i < size; ++i) bits += std::popcount(mask[i]);
  return bits;
}

std::string CidrText(int family, const void* address, int prefix) {
  if (family != AF_INET && family != AF_INET6) return {};
  // inet_ntop never writes a zone, so link-local addresses carry none.
  char text[INET6_ADDRSTRLEN] = {};
  if (::inet_ntop(family, address, text, sizeof text) == nullptr) return {};
  return fmt::format("{}/{}", text, prefix);
}

std::string HardwareAddressText(const uint8_t* bytes, size_t length) {
  if (length == 0 || std::all_of(bytes, bytes + length, [](uint8_t b) { return b == 0; })) return {};
  std::string text;
  // Two digits per byte plus a separator, so the text grows without reallocating.
  text.reserve(length * 3);
  for (size_t i = 0; i < length; ++i) {
    if (i > 0) text += ':';
    text += fmt::format("{:02x}", bytes[i]);
  }
  return text;
}

void ClearEmbeddedScope(in6_addr& address) {
  uint8_t* bytes = address.s6_addr;
  // Matches fe80::/10: the top two bits of the second byte must be 10, so fe80 to febf pass and
  // fec0 does not.
  bool link_local = bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80;
  // The low four bits hold the multicast scope; the flags above them are masked off, so ff12
  // counts like ff02.
  uint8_t multicast_scope = bytes[1] & 0x0f;
  bool local_multicast = bytes[0] == 0xff && (multicast_scope == 0x1 || multicast_scope == 0x2);
  if (link_local || local_multicast) {
    bytes[2] = 0;
    bytes[3] = 0;
  }
}

}  // namespace corvanta::diagnose
