#include <ifaddrs.h>
#include <net/if_dl.h>
#include <sys/socket.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/diagnose/interfaces.h"

namespace corvanta::diagnose {

std::string LinkLayerAddress(const ifaddrs& entry) {
  if (entry.ifa_addr == nullptr || entry.ifa_addr->sa_family != AF_LINK) return {};
  const auto* link = reinterpret_cast<const sockaddr_dl*>(entry.ifa_addr);
  const auto* bytes = reinterpret_cast<const uint8_t*>(LLADDR(link));
  size_t length = link->sdl_alen;
  bool all_zero = std::all_of(bytes, bytes + length, [](uint8_t b) { return b == 0; });
  if (length == 0 || all_zero) return {};
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    if (i > 0) text += ':';
    text += fmt::format("{:02x}", bytes[i]);
  }
  return text;
}

}  // namespace corvanta::diagnose
