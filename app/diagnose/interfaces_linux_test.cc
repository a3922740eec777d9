/*
 * Checks the netlink side of the interface listing at two levels. The parser tests build single
 * RTM_NEWLINK and RTM_NEWADDR messages in memory with Message, through the helpers Link and
 * Address, and pass the header to the parser, so they need no kernel state and can carry lengths a
 * kernel would not send. The last test calls ListInterfaces in a fresh network namespace and
 * compares the result with the JSON output of ip, both turned into lines of text by Describe. It
 * skips itself where the namespace or a veth pair cannot be made.
 */
#include "app/diagnose/interfaces_linux.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sched.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/support/child_process.h"

namespace corvanta::diagnose {
namespace {

// One routing-netlink message as the kernel lays it out: header, fixed body, attributes.
class Message {
 public:
  // The vector starts zeroed, so header fields not set here, such as nlmsg_seq, are 0; the parsers
  // do not look at them. With an ifinfomsg, which takes 16 bytes, nlmsg_len starts at 16 + 16 =
  // 32.
  template <typename Body>
  Message(uint16_t type, const Body& body) : bytes_(NLMSG_LENGTH(sizeof body)) {
    std::memcpy(bytes_.data() + NLMSG_HDRLEN, &body, sizeof body);
    header().nlmsg_type = type;
    header().nlmsg_len = static_cast<uint32_t>(bytes_.size());
  }
  // Attributes start on 4-byte boundaries: RTA_SPACE pads the storage while rta_len keeps the
  // exact size. "eth0" with its zero is 5 bytes, so rta_len is 9 and the message grows by 12.
  // nlmsg_len has to follow each time, since the parsers work out the room for attributes from it.
  Message& Add(uint16_t type, const void* data, size_t size) {
    size_t at = NLMSG_ALIGN(bytes_.size());
    bytes_.resize(at + RTA_SPACE(size));
    rtattr attribute{static_cast<unsigned short>(RTA_LENGTH(size)), type};
    std::memcpy(bytes_.data() + at, &attribute, sizeof attribute);
    std::memcpy(bytes_.data() + at + RTA_LENGTH(0), data, size);
    header().nlmsg_len = static_cast<uint32_t>(bytes_.size());
    return *this;
  }
  // Counts the terminating zero in, as the kernel does for names; a test that wants a name without
  // it passes a size instead.
  Message& Add(uint16_t type, const std::string& text) { return Add(type, text.c_str(), text.size() + 1); }
  // Points into bytes_, so a reference taken before Add may dangle after it, because resize can
  // move the storage. Call it again instead.
  nlmsghdr& header() { return *reinterpret_cast<nlmsghdr*>(bytes_.data()); }

 private:
  std::vector<uint8_t> bytes_;
};

// The index is not checked, so a test can ask for the invalid 0. The caller has to add a name:
// without one InterfaceFromLinkMessage returns nothing.
Message Link(int index, unsigned short type, unsigned flags) {
  ifinfomsg body{};
  body.ifi_family = AF_UNSPEC;
  body.ifi_index = index;
  body.ifi_type = type;
  body.ifi_flags = flags;
  return Message(RTM_NEWLINK, body);
}

TEST(InterfaceFromLinkMessageTest, IndexNameFlagsMtuAndWholeHardwareAddress) {
  uint32_t mtu = 2044;
  const uint8_t infiniband[20] = {0x80, 0x00, 0x02, 0x08, 0xfe, 0x80, 0,    0,    0,    0,
                                  0,    0,    0,    0x02, 0xc9, 0x03, 0x00, 0x0a, 0xbc, 0xde};
  Message message = Link(7, ARPHRD_INFINIBAND, IFF_UP | IFF_BROADCAST | IFF_MULTICAST | IFF_RUNNING);
  message.Add(IFLA_IFNAME, "ib0").Add(IFLA_MTU, &mtu, sizeof mtu).Add(IFLA_ADDRESS, infiniband, sizeof infiniband);
  std::optional<Interface> ifc = InterfaceFromLinkMessage(message.header());
  ASSERT_TRUE(ifc);
  EXPECT_EQ(ifc->index, 7);
  EXPECT_EQ(ifc->name, "ib0");
  EXPECT_EQ(ifc->mtu, 2044);
  // IFF_RUNNING is set in the message but has no word in the list.
  EXPECT_EQ(ifc->flags, (std::vector<std::string>{"up", "broadcast", "multicast"}));
  EXPECT_EQ(ifc->hardware_addr, "80:00:02:08:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0a:bc:de");
}

TEST(InterfaceFromLinkMessageTest, HardwareAddressByLinkType) {
  struct Case {
    unsigned short type;
    std::vector<uint8_t> address;
    std::string shown;
  };
  // The shown text is empty for three separate reasons: an address of zeros only, no address
  // attribute at all, and a tunnel type.
  const Case cases[] = {
      {ARPHRD_ETHER, {0x02, 0, 0, 0xab, 0x0c, 0x01}, "02:00:00:ab:0c:01"},
      {ARPHRD_LOOPBACK, {0, 0, 0, 0, 0, 0}, ""},
      {ARPHRD_ETHER, {}, ""},
      // Tunnels name their endpoint there, which is no hardware address.
      {ARPHRD_TUNNEL, {10, 0, 0, 1}, ""},
      {ARPHRD_SIT, {10, 0, 0, 1}, ""},
      {ARPHRD_IPGRE, {10, 0, 0, 1}, ""},
      {ARPHRD_TUNNEL6, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, ""},
      {823 /* ip6gre */, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, ""},
  };
  for (const Case& c : cases) {
    Message message = Link(3, c.type, 0);
    message.Add(IFLA_IFNAME, "x0");
    if (!c.address.empty()) message.Add(IFLA_ADDRESS, c.address.data(), c.address.size());
    std::optional<Interface> ifc = InterfaceFromLinkMessage(message.header());
    // A link without a hardware address must still be listed; only the index and the name are
    // required.
    ASSERT_TRUE(ifc) << c.type;
    EXPECT_EQ(ifc->hardware_addr, c.shown) << c.type;
    EXPECT_TRUE(ifc->flags.empty());
  }
}

TEST(InterfaceFromLinkMessageTest, MalformedMessagesYieldNothing) {
  Message too_short = Link(3, ARPHRD_ETHER, 0);
  // Only the claimed length shrinks, to 16 + 15 = 31, one below what the header and ifinfomsg
  // need. The bytes themselves are still there, so it is the length check that is tested.
  too_short.header().nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg) - 1);
  EXPECT_FALSE(InterfaceFromLinkMessage(too_short.header()));

  // The name attribute claims more bytes than the message holds: it is not read.
  Message overlong = Link(3, ARPHRD_ETHER, 0);
  overlong.Add(IFLA_IFNAME, "eth0");
  // The first attribute begins right after the ifinfomsg, at offset 32, with 12 bytes left in the
  // message. RTA_OK refuses a length of 200, the loop ends, and the name stays empty, which makes
  // the result empty.
  reinterpret_cast<rtattr*>(reinterpret_cast<uint8_t*>(&overlong.header()) + NLMSG_LENGTH(sizeof(ifinfomsg)))
      ->rta_len = 200;
  EXPECT_FALSE(InterfaceFromLinkMessage(overlong.header()));

  // A name without its terminating zero ends at the attribute's end.
  Message unterminated = Link(3, ARPHRD_ETHER, 0);
  // Four bytes need no padding, so the message ends with the last letter and only the payload size
  // can stop the read.
  unterminated.Add(IFLA_IFNAME, "eth0", 4);
  ASSERT_TRUE(InterfaceFromLinkMessage(unterminated.header()));
  EXPECT_EQ(InterfaceFromLinkMessage(unterminated.header())->name, "eth0");

  Message no_index = Link(0, ARPHRD_ETHER, 0);
  no_index.Add(IFLA_IFNAME, "eth0");
  EXPECT_FALSE(InterfaceFromLinkMessage(no_index.header()));
}

// The family decides which attribute size the parser accepts: 4 bytes for AF_INET, 16 for
// AF_INET6.
Message Address(uint8_t family, uint8_t prefix, uint32_t index) {
  ifaddrmsg body{};
  body.ifa_family = family;
  body.ifa_prefixlen = prefix;
  body.ifa_index = index;
  return Message(RTM_NEWADDR, body);
}

TEST(AddressFromAddressMessageTest, InterfaceIndexAndOwnAddress) {
  in_addr local{}, peer{};
  ::inet_pton(AF_INET, "192.0.2.11", &local);
  ::inet_pton(AF_INET, "192.0.2.99", &peer);
  in6_addr v6{};
  ::inet_pton(AF_INET6, "fe80::1", &v6);

  // A labelled address belongs to the interface of its index, whatever its label says.
  Message labelled = Address(AF_INET, 24, 4);
  // The label takes 7 bytes with its zero, so the parser already passes over it because of its
  // size.
  labelled.Add(IFA_ADDRESS, &local, sizeof local).Add(IFA_LOCAL, &local, sizeof local).Add(IFA_LABEL, "eth1:1");
  // On a point-to-point link IFA_ADDRESS is the peer.
  Message point_to_point = Address(AF_INET, 32, 5);
  // The peer goes in first; the parser collects both attributes before it chooses, so their order
  // does not matter.
  point_to_point.Add(IFA_ADDRESS, &peer, sizeof peer).Add(IFA_LOCAL, &local, sizeof local);
  // With no IFA_LOCAL present, the parser falls back to IFA_ADDRESS.
  Message v6_only_address = Address(AF_INET6, 64, 6);
  v6_only_address.Add(IFA_ADDRESS, &v6, sizeof v6);

  struct Case {
    Message* message;
    int index;
    std::string cidr;
  };
  const Case cases[] = {
      {&labelled, 4, "192.0.2.11/24"},
      {&point_to_point, 5, "192.0.2.11/32"},
      {&v6_only_address, 6, "fe80::1/64"},
  };
  for (const Case& c : cases) {
    std::optional<InterfaceAddress> address = AddressFromAddressMessage(c.message->header());
    ASSERT_TRUE(address) << c.cidr;
    EXPECT_EQ(address->index, c.index);
    EXPECT_EQ(address->cidr, c.cidr);
  }
}

TEST(AddressFromAddressMessageTest, OtherFamiliesAndWrongSizesYieldNothing) {
  in_addr v4{};
  ::inet_pton(AF_INET, "192.0.2.11", &v4);
  // The family alone rules this message out, before its well-formed 4-byte address is looked at.
  Message other_family = Address(AF_PACKET, 0, 2);
  other_family.Add(IFA_ADDRESS, &v4, sizeof v4);
  EXPECT_FALSE(AddressFromAddressMessage(other_family.header()));
  // An IPv4 address where an IPv6 one belongs is not read past its end.
  Message wrong_size = Address(AF_INET6, 64, 2);
  wrong_size.Add(IFA_ADDRESS, &v4, sizeof v4);
  EXPECT_FALSE(AddressFromAddressMessage(wrong_size.header()));
  Message no_address = Address(AF_INET, 24, 2);
  EXPECT_FALSE(AddressFromAddressMessage(no_address.header()));
}

// The listing against `ip -j addr`, in a network namespace of the test's own with a veth
// pair: an address added with a label, an IPv6 address and a changed MTU. The namespace and
// its links go away with the thread that made it.
class OwnNetworkNamespaceTest : public ::testing::Test {
 protected:
  // The comparison relies on ip running in the caller's network namespace, which a child process
  // inherits from the thread that forks it.
  static testing::ChildResult Ip(const std::vector<std::string>& args) {
    testing::ChildOptions options;
    options.args = args;
    options.time_limit = std::chrono::seconds(30);
    return testing::RunChild("ip", options);
  }
};

// What `ip -j addr` says of one interface, in the listing's terms.
Interface FromIpJson(const nlohmann::json& link) {
  // Flags that ip prints beyond these five are dropped, as FlagWords has no word for them.
  static const std::map<std::string, unsigned> kFlags = {{"UP", IFF_UP},
                                                         {"BROADCAST", IFF_BROADCAST},
                                                         {"LOOPBACK", IFF_LOOPBACK},
                                                         {"POINTOPOINT", IFF_POINTOPOINT},
                                                         {"MULTICAST", IFF_MULTICAST}};
  // The link types, in ip's spelling, whose address InterfaceFromLinkMessage leaves out. A type
  // added to IsIpTunnel belongs here too.
  static const std::vector<std::string> kTunnels = {"ipip", "tunnel6", "sit", "gre", "gre6"};
  Interface ifc;
  ifc.index = link.at("ifindex").get<int>();
  ifc.name = link.at("ifname").get<std::string>();
  ifc.mtu = link.at("mtu").get<int>();
  unsigned flags = 0;
  for (const auto& flag : link.at("flags")) {
    if (auto known = kFlags.find(flag.get<std::string>()); known != kFlags.end()) flags |= known->second;
  }
  ifc.flags = FlagWords(flags);
  std::string address = link.value("address", "");
  // Also true for an empty string, so a missing address and "00:00:00:00:00:00" both leave
  // hardware_addr empty.
  bool zero = address.find_first_not_of("0:.") == std::string::npos;
  bool tunnel = std::find(kTunnels.begin(), kTunnels.end(), link.value("link_type", "")) != kTunnels.end();
  if (!zero && !tunnel) ifc.hardware_addr = address;
  for (const auto& info : link.at("addr_info")) {
    ifc.addresses.push_back(info.at("local").get<std::string>() + "/" +
                            std::to_string(info.at("prefixlen").get<int>()));
  }
  return ifc;
}

// One line of text per interface lets gtest print a readable difference. Flags and addresses keep
// their order, so a changed order counts as a mismatch. Example: "7 ib0 mtu 2044 [ up broadcast
// multicast ] hw", then the address and the list.
std::string Describe(const Interface& ifc) {
  std::string text = std::to_string(ifc.index) + " " + ifc.name + " mtu " + std::to_string(ifc.mtu) + " [";
  for (const std::string& flag : ifc.flags) text += " " + flag;
  text += " ] hw " + ifc.hardware_addr + " addresses";
  for (const std::string& address : ifc.addresses) text += " " + address;
  return text;
}

// unshare moves only the calling thread, hence the separate thread: the rest of the test process
// keeps its network. The skip and assert macros return from the lambda, and join waits for it
// either way.
TEST_F(OwnNetworkNamespaceTest, EveryAddressIpListsAppearsUnderItsInterface) {
  std::thread([] {
    if (::unshare(CLONE_NEWNET) != 0) {
      GTEST_SKIP() << "no network namespace of the test's own: " << std::strerror(errno);
    }
    if (!Ip({"link", "add", "veth0", "type", "veth", "peer", "name", "veth1"}).exited_with(0)) {
      GTEST_SKIP() << "no veth links here";
    }
    // Only lo is brought up. veth0 stays down, so the kernel gives it no link-local address of its
    // own and the exact list of four addresses below holds.
    const std::vector<std::vector<std::string>> setup = {
        {"link", "set", "lo", "up"},
        {"link", "set", "veth0", "mtu", "1400"},
        {"addr", "add", "192.0.2.10/24", "dev", "veth0"},
        {"addr", "add", "192.0.2.11/24", "dev", "veth0", "label", "veth0:1"},
        {"addr", "add", "198.51.100.7/32", "dev", "veth0", "label", "veth0:two"},
        {"addr", "add", "2001:db8::10/64", "dev", "veth0", "nodad"},
    };
    for (const auto& args : setup) {
      testing::ChildResult result = Ip(args);
      ASSERT_TRUE(result.exited_with(0)) << args[0] << " " << args[1] << ": " << result.err;
    }
    testing::ChildResult shown = Ip({"-j", "addr"});
    ASSERT_TRUE(shown.exited_with(0)) << shown.err;
    vantlib::Expected<std::vector<Interface>> list = ListInterfaces();
    // An error here means the socket or the link dump failed. A failed address dump instead yields
    // interfaces with no addresses, which the comparison below catches.
    ASSERT_FALSE(list.err) << list.err.message();

    std::vector<std::string> expected;
    for (const auto& link : nlohmann::json::parse(shown.out)) expected.push_back(Describe(FromIpJson(link)));
    std::vector<std::string> listed;
    for (const Interface& ifc : list.value) listed.push_back(Describe(ifc));
    EXPECT_EQ(listed, expected);

    auto veth0 =
        std::find_if(list.value.begin(), list.value.end(), [](const Interface& i) { return i.name == "veth0"; });
    // Stops here if veth0 is missing, since the checks below dereference the iterator.
    ASSERT_NE(veth0, list.value.end());
    // The order (the kernel's: each subnet's primary address first) is compared with ip's above.
    EXPECT_THAT(veth0->addresses, ::testing::UnorderedElementsAre("192.0.2.10/24", "192.0.2.11/24",
                                                                  "198.51.100.7/32", "2001:db8::10/64"));
    EXPECT_EQ(veth0->mtu, 1400);
    // The kernel picks the address at random, so only its length is known: 6 bytes give 12 digits
    // and 5 colons, 17 characters.
    EXPECT_EQ(veth0->hardware_addr.size(), 17u);
  }).join();
}

}  // namespace
}  // namespace corvanta::diagnose
