#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_dl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>

#include "app/diagnose/interfaces.h"
#include "vantlib/base/unique_fd.h"
#include "vantlib/log/logger.h"

namespace corvanta::diagnose {
namespace {

// Flags and MTU through the interface ioctls; left empty and zero when they cannot be read.
void ReadFlagsAndMTU(int sock, Interface& ifc) {
  if (sock < 0) return;
  ifreq request{};
  std::strncpy(request.ifr_name, ifc.name.c_str(), IFNAMSIZ - 1);
  if (::ioctl(sock, SIOCGIFFLAGS, &request) == 0) {
    ifc.flags = FlagWords(static_cast<unsigned short>(request.ifr_flags));
  }
  if (::ioctl(sock, SIOCGIFMTU, &request) == 0) ifc.mtu = request.ifr_mtu;
}

// The bytes of a socket address's field at `offset` that the address really holds, at most
// `size`: the system shortens network masks after their last non-zero byte.
size_t HeldBytes(const sockaddr& address, size_t offset, size_t size) {
  if (address.sa_len <= offset) return 0;
  return std::min(size, static_cast<size_t>(address.sa_len) - offset);
}

int MaskPrefix(const sockaddr* mask, size_t offset, size_t size) {
  if (mask == nullptr) return 0;
  uint8_t bytes[16] = {};
  std::memcpy(bytes, reinterpret_cast<const uint8_t*>(mask) + offset, HeldBytes(*mask, offset, size));
  return PrefixLength(bytes, size);
}

std::string AddressText(const ifaddrs& entry) {
  if (entry.ifa_addr->sa_family == AF_INET) {
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry.ifa_addr);
    return CidrText(AF_INET, &address->sin_addr,
                    MaskPrefix(entry.ifa_netmask, offsetof(sockaddr_in, sin_addr), sizeof(in_addr)));
  }
  if (entry.ifa_addr->sa_family == AF_INET6) {
    // Link-local addresses arrive with the interface index inside them.
    in6_addr address = reinterpret_cast<const sockaddr_in6*>(entry.ifa_addr)->sin6_addr;
    ClearEmbeddedScope(address);
    return CidrText(AF_INET6, &address,
                    MaskPrefix(entry.ifa_netmask, offsetof(sockaddr_in6, sin6_addr), sizeof(in6_addr)));
  }
  return {};
}

// The hardware address of an AF_LINK entry: after the name inside sdl_data, sdl_alen bytes.
std::string LinkLayerAddress(const ifaddrs& entry) {
  if (entry.ifa_addr->sa_family != AF_LINK) return {};
  const auto* link = reinterpret_cast<const sockaddr_dl*>(entry.ifa_addr);
  size_t end = offsetof(sockaddr_dl, sdl_data) + link->sdl_nlen + link->sdl_alen;
  if (end > link->sdl_len) return {};
  return HardwareAddressText(reinterpret_cast<const uint8_t*>(LLADDR(link)), link->sdl_alen);
}

// Adds the addresses and hardware addresses of getifaddrs to the listed interfaces. Every
// entry here carries its interface's own name (there are no address labels).
void AddAddresses(std::vector<Interface>& interfaces) {
  ifaddrs* raw = nullptr;
  if (::getifaddrs(&raw) != 0) {
    vantlib::log::Debugf("reading interface addresses: {}", vantlib::SystemErrorText(errno));
    return;
  }
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> entries(raw, ::freeifaddrs);
  for (const ifaddrs* entry = raw; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_name == nullptr || entry->ifa_addr == nullptr) continue;
    auto ifc = std::find_if(interfaces.begin(), interfaces.end(),
                            [&](const Interface& i) { return i.name == entry->ifa_name; });
    if (ifc == interfaces.end()) continue;
    if (std::string cidr = AddressText(*entry); !cidr.empty()) ifc->addresses.push_back(cidr);
    if (std::string hw = LinkLayerAddress(*entry); !hw.empty()) ifc->hardware_addr = hw;
  }
}

}  // namespace

vantlib::Expected<std::vector<Interface>> ListInterfaces() {
  struct if_nameindex* names = ::if_nameindex();
  if (names == nullptr) return {{}, vantlib::Error::FromErrno(errno)};
  std::unique_ptr<struct if_nameindex, void (*)(struct if_nameindex*)> release(names, ::if_freenameindex);

  // There is no SOCK_CLOEXEC here: close-on-exec is set right after creation.
  vantlib::UniqueFd sock(::socket(AF_INET, SOCK_DGRAM, 0));
  if (sock.get() >= 0) ::fcntl(sock.get(), F_SETFD, FD_CLOEXEC);
  std::vector<Interface> interfaces;
  for (const struct if_nameindex* n = names; n->if_index != 0 && n->if_name != nullptr; ++n) {
    Interface ifc;
    ifc.index = static_cast<int>(n->if_index);
    ifc.name = n->if_name;
    ReadFlagsAndMTU(sock.get(), ifc);
    interfaces.push_back(std::move(ifc));
  }
  AddAddresses(interfaces);
  return {std::move(interfaces), {}};
}

}  // namespace corvanta::diagnose
