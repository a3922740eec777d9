#include "app/diagnose/interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>

#include "vantlib/log/logger.h"

namespace corvanta::diagnose {
namespace {

struct SocketFd {
  int fd;
  ~SocketFd() {
    if (fd >= 0) ::close(fd);
  }
};

// Flags and MTU through the interface ioctls; zero when they cannot be read.
void ReadFlagsAndMTU(int sock, Interface& ifc) {
  ifreq request{};
  std::strncpy(request.ifr_name, ifc.Name.c_str(), IFNAMSIZ - 1);
  if (sock >= 0 && ::ioctl(sock, SIOCGIFFLAGS, &request) == 0) {
    ifc.Flags = FlagWords(static_cast<unsigned short>(request.ifr_flags));
  }
  if (sock >= 0 && ::ioctl(sock, SIOCGIFMTU, &request) == 0) ifc.MTU = request.ifr_mtu;
}

int PrefixLength(const uint8_t* mask, size_t size) {
  int bits = 0;
  for (size_t i = 0; i < size; ++i) bits += std::popcount(mask[i]);
  return bits;
}

// Adds the addresses and hardware addresses of getifaddrs to the listed interfaces.
void AddAddresses(std::vector<Interface>& interfaces) {
  ifaddrs* raw = nullptr;
  if (::getifaddrs(&raw) != 0) {
    vantlib::log::Debugf("reading interface addresses: {}", vantlib::SystemErrorText(errno));
    return;
  }
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> entries(raw, ::freeifaddrs);
  for (const ifaddrs* entry = raw; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_name == nullptr || entry->ifa_addr == nullptr) continue;
    for (Interface& ifc : interfaces) {
      if (ifc.Name != entry->ifa_name) continue;
      if (std::string cidr = CidrText(*entry); !cidr.empty()) ifc.Addresses.push_back(cidr);
      if (std::string hw = LinkLayerAddress(*entry); !hw.empty()) ifc.HardwareAddr = hw;
    }
  }
}

}  // namespace

std::vector<std::string> FlagWords(unsigned flags) {
  std::vector<std::string> words;
  if (flags & IFF_UP) words.emplace_back("up");
  if (flags & IFF_BROADCAST) words.emplace_back("broadcast");
  if (flags & IFF_LOOPBACK) words.emplace_back("loopback");
  if (flags & IFF_POINTOPOINT) words.emplace_back("pointtopoint");
  if (flags & IFF_MULTICAST) words.emplace_back("multicast");
  return words;
}

std::string CidrText(const ifaddrs& entry) {
  if (entry.ifa_addr == nullptr) return {};
  char text[INET6_ADDRSTRLEN] = {};
  int prefix = 0;
  if (entry.ifa_addr->sa_family == AF_INET) {
    const auto* addr = reinterpret_cast<const sockaddr_in*>(entry.ifa_addr);
    ::inet_ntop(AF_INET, &addr->sin_addr, text, sizeof text);
    if (entry.ifa_netmask != nullptr) {
      const auto* mask = reinterpret_cast<const sockaddr_in*>(entry.ifa_netmask);
      prefix = PrefixLength(reinterpret_cast<const uint8_t*>(&mask->sin_addr), 4);
    }
  } else if (entry.ifa_addr->sa_family == AF_INET6) {
    // inet_ntop never writes the scope, so link-local addresses carry no zone.
    const auto* addr = reinterpret_cast<const sockaddr_in6*>(entry.ifa_addr);
    ::inet_ntop(AF_INET6, &addr->sin6_addr, text, sizeof text);
    if (entry.ifa_netmask != nullptr) {
      const auto* mask = reinterpret_cast<const sockaddr_in6*>(entry.ifa_netmask);
      prefix = PrefixLength(reinterpret_cast<const uint8_t*>(&mask->sin6_addr), 16);
    }
  } else {
    return {};
  }
  return std::string(text) + "/" + std::to_string(prefix);
}

InterfaceList ListInterfaces() {
  struct if_nameindex* names = ::if_nameindex();
  if (names == nullptr) return {{}, vantlib::Error::FromErrno(errno)};
  std::unique_ptr<struct if_nameindex, void (*)(struct if_nameindex*)> release(names, ::if_freenameindex);

  SocketFd sock{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  std::vector<Interface> interfaces;
  for (const struct if_nameindex* n = names; n->if_index != 0 && n->if_name != nullptr; ++n) {
    Interface ifc;
    ifc.Index = static_cast<int>(n->if_index);
    ifc.Name = n->if_name;
    ReadFlagsAndMTU(sock.fd, ifc);
    interfaces.push_back(std::move(ifc));
  }
  AddAddresses(interfaces);
  return {std::move(interfaces), {}};
}

}  // namespace corvanta::diagnose
