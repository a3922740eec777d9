#pragma once

#include <linux/netlink.h>

#include <optional>
#include <string>

#include "app/diagnose/interfaces.h"

// The routing-netlink messages the interface listing reads. Each function is given one
// message whose nlmsg_len bytes are readable and trusts nothing else in it.
namespace corvanta::diagnose {

// The interface of an RTM_NEWLINK message: index, name, flags, MTU and hardware address
// (whole, whatever its length; none for IP tunnels, whose link address is their endpoint's).
// Nothing for a message too short for what it announces.
std::optional<Interface> InterfaceFromLinkMessage(const nlmsghdr& message);

struct InterfaceAddress {
  int index = 0;
  std::string cidr;
};

// The address of an RTM_NEWADDR message, with the index of the interface that holds it
// (an address's label plays no part). Nothing for other families or a malformed message.
std::optional<InterfaceAddress> AddressFromAddressMessage(const nlmsghdr& message);

}  // namespace corvanta::diagnose
