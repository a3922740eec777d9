#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vantlib/base/error.h"
#include "vantlib/base/expected.h"

namespace corvanta::diagnose {

// One network interface as the host report shows it.
struct Interface {
  int index = 0;
  int mtu = 0;
  std::string name;
  std::string hardware_addr;           // "02:00:00:00:00:01"; empty when there is none
  std::vector<std::string> flags;      // of: up broadcast loopback pointtopoint multicast
  std::vector<std::string> addresses;  // CIDR text, IPv6 without zone
};

// Platform part: the host's interfaces in the order the system enumerates them, each with
// every address the system holds for it. When addresses cannot be read, the interfaces are
// still listed, without addresses.
vantlib::Expected<std::vector<Interface>> ListInterfaces();

// The flag words of an interface flag set, in their fixed order.
std::vector<std::string> FlagWords(unsigned flags);

// The number of leading one bits of a network mask of `size` bytes.
int PrefixLength(const uint8_t* mask, size_t size);

// An AF_INET or AF_INET6 address (network byte order) with its prefix length
// ("192.0.2.10/24", "fe80::1/64"); empty for other families.
std::string CidrText(int family, const void* address, int prefix);

// A link-layer address as lower-case hexadecimal bytes joined by ':', whatever its length;
// empty when it has no bytes or only zero bytes (no hardware address).
std::string HardwareAddressText(const uint8_t* bytes, size_t length);

// Removes the interface index that some systems keep inside link-local and interface-local
// IPv6 addresses (bytes 2 and 3) for their own routing, so that fe80:4::1 reads fe80::1 again.
// Other addresses are left as they are.
void ClearEmbeddedScope(in6_addr& address);

}  // namespace corvanta::diagnose
