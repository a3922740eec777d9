#pragma once

#include <string>
#include <vector>

#include "vantlib/base/error.h"

struct ifaddrs;

namespace corvanta::diagnose {

// One network interface as the host report shows it.
struct Interface {
  int Index = 0;
  int MTU = 0;
  std::string Name;
  std::string HardwareAddr;          // "02:00:00:00:00:01"; empty when there is none
  std::vector<std::string> Flags;    // of: up broadcast loopback pointtopoint multicast
  std::vector<std::string> Addresses;  // CIDR text, IPv6 without zone
};

struct InterfaceList {
  std::vector<Interface> interfaces;
  vantlib::Error err;
};

// The host's interfaces in the order the system enumerates them. When addresses cannot be
// read, the interfaces are still listed, without addresses.
InterfaceList ListInterfaces();

// The flag words of an interface flag set, in their fixed order.
std::vector<std::string> FlagWords(unsigned flags);

// The address of an AF_INET/AF_INET6 entry with its prefix length ("192.0.2.10/24");
// empty for other families.
std::string CidrText(const ifaddrs& entry);

// Platform part: the link-layer address of a getifaddrs entry, when the entry is the
// interface's link-layer one and carries a non-zero address; otherwise empty.
std::string LinkLayerAddress(const ifaddrs& entry);

}  // namespace corvanta::diagnose
