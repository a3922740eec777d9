#include "app/diagnose/interfaces_linux.h"

#include <linux/rtnetlink.h>
#include <net/if_arp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include "vantlib/base/expected.h"
#include "vantlib/base/unique_fd.h"
#include "vantlib/log/logger.h"

namespace corvanta::diagnose {
namespace {

// ARPHRD_IP6GRE is missing from older C library headers.
constexpr unsigned short kArphrdIp6Gre = 823;

// IP tunnels report their endpoint address as link address; that is no hardware address.
bool IsIpTunnel(unsigned short type) {
  return type == ARPHRD_TUNNEL || type == ARPHRD_TUNNEL6 || type == ARPHRD_SIT || type == ARPHRD_IPGRE ||
         type == kArphrdIp6Gre;
}

std::string AttributeText(const rtattr* attribute) {
  const char* text = static_cast<const char*>(RTA_DATA(attribute));
  return std::string(text, ::strnlen(text, RTA_PAYLOAD(attribute)));
}

vantlib::Error SendDumpRequest(int fd, uint16_t type, uint32_t sequence) {
  struct {
    nlmsghdr header;
    rtgenmsg body;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof request.body);
  request.header.nlmsg_type = type;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = sequence;
  request.body.rtgen_family = AF_UNSPEC;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  for (;;) {
    ssize_t n =
        ::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
    if (n >= 0) return {};
    if (errno != EINTR) return vantlib::Error::FromErrno(errno);
  }
}

// Receives one datagram from the kernel into `buffer`; other senders' datagrams are skipped.
// Returns its length.
vantlib::Expected<size_t> ReceiveFromKernel(int fd, std::vector<uint32_t>& buffer) {
  for (;;) {
    sockaddr_nl sender{};
    iovec part{buffer.data(), buffer.size() * sizeof(uint32_t)};
    msghdr header{};
    header.msg_name = &sender;
    header.msg_namelen = sizeof sender;
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    ssize_t n = ::recvmsg(fd, &header, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return vantlib::Error::FromErrno(errno);
    if ((header.msg_flags & MSG_TRUNC) != 0) return vantlib::Error::New("netlink message truncated");
    if (n == 0) return vantlib::Error::New("netlink socket closed");
    if (sender.nl_pid != 0) continue;
    return static_cast<size_t>(n);
  }
}

// NLMSG_OK, with the signs of its comparison made explicit (the macro compares the unsigned
// message length with the signed remainder).
bool MessageFits(const nlmsghdr* message, int left) {
  return left >= static_cast<int>(sizeof(nlmsghdr)) && message->nlmsg_len >= sizeof(nlmsghdr) &&
         message->nlmsg_len <= static_cast<unsigned>(left);
}

// Asks the kernel for a dump of `request` and hands each message of type `reply` to `each`.
vantlib::Error Dump(int fd, uint16_t request, uint16_t reply, uint32_t sequence,
                    const std::function<void(const nlmsghdr&)>& each) {
  if (vantlib::Error err = SendDumpRequest(fd, request, sequence)) return err;
  std::vector<uint32_t> buffer(64 * 1024 / sizeof(uint32_t));
  for (;;) {
    vantlib::Expected<size_t> length = ReceiveFromKernel(fd, buffer);
    if (length.err) return length.err;
    auto* message = reinterpret_cast<const nlmsghdr*>(buffer.data());
    // NLMSG_NEXT works on a signed remainder, which goes negative past the last message.
    int left = static_cast<int>(length.value);
    for (; MessageFits(message, left); message = NLMSG_NEXT(message, left)) {
      if (message->nlmsg_seq != sequence) continue;
      if (message->nlmsg_type == NLMSG_DONE) return {};
      if (message->nlmsg_type == NLMSG_ERROR) {
        if (message->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return vantlib::Error::New("netlink error");
        int code = -static_cast<const nlmsgerr*>(NLMSG_DATA(message))->error;
        return code == 0 ? vantlib::Error() : vantlib::Error::FromErrno(code);
      }
      if (message->nlmsg_type == reply) each(*message);
    }
  }
}

}  // namespace

std::optional<Interface> InterfaceFromLinkMessage(const nlmsghdr& message) {
  if (message.nlmsg_type != RTM_NEWLINK || message.nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return {};
  const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(&message));
  Interface ifc;
  ifc.index = info->ifi_index;
  ifc.flags = FlagWords(info->ifi_flags);
  int left = static_cast<int>(IFLA_PAYLOAD(&message));
  for (const rtattr* attribute = IFLA_RTA(info); RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left)) {
    const auto* data = static_cast<const uint8_t*>(RTA_DATA(attribute));
    size_t size = RTA_PAYLOAD(attribute);
    if (attribute->rta_type == IFLA_IFNAME) {
      ifc.name = AttributeText(attribute);
    } else if (attribute->rta_type == IFLA_MTU && size >= sizeof(uint32_t)) {
      uint32_t mtu = 0;
      std::memcpy(&mtu, data, sizeof mtu);
      ifc.mtu = static_cast<int>(mtu);
    } else if (attribute->rta_type == IFLA_ADDRESS && !IsIpTunnel(info->ifi_type)) {
      ifc.hardware_addr = HardwareAddressText(data, size);
    }
  }
  if (ifc.index <= 0 || ifc.name.empty()) return {};
  return ifc;
}

std::optional<InterfaceAddress> AddressFromAddressMessage(const nlmsghdr& message) {
  if (message.nlmsg_type != RTM_NEWADDR || message.nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) return {};
  const auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(&message));
  size_t expected = info->ifa_family == AF_INET ? 4 : info->ifa_family == AF_INET6 ? 16 : 0;
  if (expected == 0) return {};
  // IFA_LOCAL is the interface's own address; on point-to-point links IFA_ADDRESS is the peer's.
  const void* local = nullptr;
  const void* address = nullptr;
  int left = static_cast<int>(IFA_PAYLOAD(&message));
  for (const rtattr* attribute = IFA_RTA(info); RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left)) {
    if (RTA_PAYLOAD(attribute) != expected) continue;
    if (attribute->rta_type == IFA_LOCAL) local = RTA_DATA(attribute);
    if (attribute->rta_type == IFA_ADDRESS) address = RTA_DATA(attribute);
  }
  const void* own = local != nullptr ? local : address;
  if (own == nullptr || info->ifa_index == 0) return {};
  // The attribute data is only 4-byte aligned; inet_ntop reads it bytewise through a copy.
  uint8_t bytes[16];
  std::memcpy(bytes, own, expected);
  return InterfaceAddress{static_cast<int>(info->ifa_index),
                          CidrText(info->ifa_family, bytes, info->ifa_prefixlen)};
}

vantlib::Expected<std::vector<Interface>> ListInterfaces() {
  vantlib::UniqueFd sock(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (sock.get() < 0) return {{}, vantlib::Error::FromErrno(errno)};
  // The kernel always answers a dump; the limit only keeps a broken system from hanging the run.
  timeval limit{10, 0};
  ::setsockopt(sock.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::vector<Interface> interfaces;
  vantlib::Error err = Dump(sock.get(), RTM_GETLINK, RTM_NEWLINK, 1, [&](const nlmsghdr& message) {
    if (std::optional<Interface> ifc = InterfaceFromLinkMessage(message)) interfaces.push_back(std::move(*ifc));
  });
  if (err) return {{}, err};
  err = Dump(sock.get(), RTM_GETADDR, RTM_NEWADDR, 2, [&](const nlmsghdr& message) {
    std::optional<InterfaceAddress> address = AddressFromAddressMessage(message);
    if (!address) return;
    auto ifc = std::find_if(interfaces.begin(), interfaces.end(),
                            [&](const Interface& i) { return i.index == address->index; });
    if (ifc != interfaces.end()) ifc->addresses.push_back(std::move(address->cidr));
  });
  if (err) {
    // Addresses that cannot all be read are not shown at all.
    vantlib::log::Debugf("reading interface addresses: {}", err);
    for (Interface& ifc : interfaces) ifc.addresses.clear();
  }
  return {std::move(interfaces), {}};
}

}  // namespace corvanta::diagnose
