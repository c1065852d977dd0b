// Socket addresses as text, address families and network addresses, and the records kept
// of a system interface list.
#include "common/network/Interfaces.h"
#include "common/network/SocketInfo.h"

#include "NetTestSupport.h"
#include "common/Exception.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/un.h>

#include <deque>

using namespace common::network;

namespace {

// The name that every location prefix checked below must end with, as in
// "[path/SocketInfo.cpp:12:function]: ".
const std::string source = "SocketInfo.cpp";

} // namespace

TEST(SocketInfo, NamesIPv4AndIPv6SendersAndNothingElse)
{
    // Each text is expected back unchanged from getSocketInfo, so the IPv6 cases are written in
    // compressed lowercase form; the cases include both ends of the port range.
    const struct {
        std::string address;
        std::uint16_t port;
    } cases[] = {
        {"10.0.0.7", 5000},
        {"255.255.255.255", 65535},
        {"::1", 4000},
        {"fe80::1:2", 1},
        {"2001:db8::ff00:42:8329", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        const SocketInfo info = getSocketInfo(nettest::socketAddress(c.address, c.port));
        EXPECT_EQ(info.address, c.address);
        EXPECT_EQ(info.port, c.port);
    }

    // Zeroing the storage ends sun_path with a NUL, and it leaves the port bytes at 0. A local
    // socket then has to give an empty address and port 0.
    sockaddr_storage local = {};
    reinterpret_cast<sockaddr_un &>(local).sun_family = AF_UNIX;
    std::strcpy(reinterpret_cast<sockaddr_un &>(local).sun_path, "/tmp/x");
    const SocketInfo other = getSocketInfo(local);
    EXPECT_EQ(other.address, "");
    EXPECT_EQ(other.port, 0);
}

TEST(SocketInfo, AddressFamilyOfNumericTextsOnly)
{
    // Forms like "127.1" and a scoped "fe80::1%1" count as numeric here. Host names, the empty
    // text, an octet of 256 and a trailing blank give family 0.
    const struct {
        const char *text;
        int family;
    } cases[] = {
        {"10.0.0.1", AF_INET},    {"255.255.255.255", AF_INET}, {"127.1", AF_INET},
        {"::1", AF_INET6},        {"fe80::1%1", AF_INET6},      {"ffff::", AF_INET6},
        {"localhost", 0},         {"kv1", 0},                   {"", 0},
        {"10.0.0.256", 0},        {"1.2.3.4 ", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(getAddressFamily(c.text), c.family);
    }
    EXPECT_EQ(BROADCAST_ADDRESS, "255.255.255.255");
}

TEST(SocketInfo, NetworkAddressAppliesTheNetmask)
{
    const struct {
        const char *address;
        const char *netmask;
        const char *network;
    } cases[] = {
        {"192.168.1.20", "255.255.255.0", "192.168.1.0"},
        {"10.77.0.2", "255.255.0.0", "10.77.0.0"},
        {"172.16.5.4", "255.255.255.255", "172.16.5.4"},
        {"172.16.5.4", "0.0.0.0", "0.0.0.0"},
        {"fe80::1:2", "ffff:ffff:ffff:ffff::", "fe80::"},
        {"2001:db8:1:2::5", "ffff:ffff:ffff::", "2001:db8:1::"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(getNetworkAddress(c.address, c.netmask), c.network);
    }
}

TEST(SocketInfo, NetworkAddressRejectsWhatIsNoPairOfNumericAddresses)
{
    // The family numbers in the messages are AF_INET (2) and AF_INET6 (10) as defined on Linux,
    // and 0 where the text is no numeric address.
    const struct {
        const char *address;
        const char *netmask;
        std::string message;
    } cases[] = {
        {"192.168.1.20", "ffff::",
         "passed addresses belongs to different families. 192.168.1.20: 2, ffff::: 10"},
        {"kv1", "255.255.255.0", "passed addresses belongs to different families. kv1: 0, 255.255.255.0: 2"},
        {"kv1", "kv2", "passed addresses belongs to neither IPv4 nor IPv6 families. kv1: 0, kv2: 0"},
        // Forms that the resolver takes as numeric but the strict conversion does not.
        {"127.1", "255.0.0.0", "can not convert 127.1 to binary format"},
        {"10.0.0.1", "255.255.0", "can not convert 255.255.0 to binary format"},
        {"fe80::1%1", "ffff::", "can not convert fe80::1%1 to binary format"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        // Only the text after the location prefix is compared. A missing prefix, a different
        // exception type or no exception each add a failure of their own.
        EXPECT_EQ(nettest::thrownMessage<SocketInfoException>(
                      [&] { getNetworkAddress(c.address, c.netmask); }, source),
                  c.message);
    }
}

namespace {

/// A getifaddrs-shaped list built by hand; the addresses live as long as the list.
class FakeInterfaceList {
public:
    // The name pointer is stored as it is, so it must outlive the list. broadcastOrPeer fills the
    // field that a point-to-point entry uses for its peer. The scope id is applied only when the
    // address parses as IPv6.
    FakeInterfaceList &add(const char *name, unsigned int flags, const char *address,
                           const char *netmask, const char *broadcastOrPeer = nullptr,
                           std::uint32_t scopeId = 0)
    {
        // A value-initialized entry starts with ifa_next, ifa_data and any unset address pointers
        // null.
        ifaddrs &entry = entries.emplace_back();
        entry.ifa_name = const_cast<char *>(name);
        entry.ifa_flags = flags;
        entry.ifa_addr = store(address, scopeId);
        entry.ifa_netmask = store(netmask, 0);
        entry.ifa_broadaddr = store(broadcastOrPeer, 0);
        return *this;
    }
    /// A link-layer entry, as the system lists one per interface.
    FakeInterfaceList &addLinkLayer(const char *name)
    {
        // The entry has no netmask and no IP address, so the records should leave it out.
        ifaddrs &entry = entries.emplace_back();
        entry.ifa_name = const_cast<char *>(name);
        sockaddr_storage &link = addresses.emplace_back();
        link.ss_family = AF_PACKET;
        entry.ifa_addr = reinterpret_cast<sockaddr *>(&link);
        return *this;
    }
    // The entries are chained only here, so every entry added before the call is included. The
    // last entry's ifa_next stays null. An empty list gives nullptr.
    const ifaddrs *first()
    {
        for (std::size_t i = 0; i + 1 < entries.size(); ++i)
            entries[i].ifa_next = &entries[i + 1];
        return entries.empty() ? nullptr : &entries.front();
    }

private:
    // A null text gives a null address pointer, as a system list has for an interface without one.
    sockaddr *store(const char *text, std::uint32_t scopeId)
    {
        if (text == nullptr)
            return nullptr;
        sockaddr_storage &address = addresses.emplace_back(nettest::socketAddress(text, 0));
        if (address.ss_family == AF_INET6)
            reinterpret_cast<sockaddr_in6 &>(address).sin6_scope_id = scopeId;
        return reinterpret_cast<sockaddr *>(&address);
    }

    // Deques keep their elements in place as they grow, so the ifa_next and sockaddr pointers
    // handed out stay valid.
    std::deque<ifaddrs> entries;
    std::deque<sockaddr_storage> addresses;
};

// inet_addr gives network byte order, so the numeric record fields are compared in that order.
std::uint32_t ipv4(const char *text)
{
    return ::inet_addr(text);
}

} // namespace

TEST(InterfaceRecords, KeepIPAddressesWithNetmasksAndBroadcasts)
{
    FakeInterfaceList list;
    list.addLinkLayer("lo")
        .add("lo", IFF_UP | IFF_LOOPBACK, "127.0.0.1", "255.0.0.0")
        .add("en0", IFF_UP, "192.168.1.20", "255.255.255.0")
        .add("en1", IFF_UP | IFF_BROADCAST, "10.1.2.3", "255.255.0.0", "10.1.0.7")
        .add("en2", IFF_UP | IFF_BROADCAST, "10.9.8.7", "255.255.255.0")
        .add("tun0", IFF_UP | IFF_POINTOPOINT, "10.8.0.1", "0.0.0.0", "10.8.0.2")
        .add("en0", IFF_UP | IFF_BROADCAST, "fe80::1:2", "ffff:ffff:ffff:ffff::", nullptr, 3)
        .add(nullptr, IFF_UP, "172.16.0.9", "255.255.0.0")
        .add("en3", IFF_UP, nullptr, nullptr);

    const struct {
        const char *name;
        const char *address;
        const char *netmask;
        const char *broadcast;
    } expected[] = {
        {"lo", "127.0.0.1", "255.0.0.0", "127.255.255.255"},
        {"en0", "192.168.1.20", "255.255.255.0", "192.168.1.255"},
        {"en1", "10.1.2.3", "255.255.0.0", "10.1.0.7"},
        {"en2", "10.9.8.7", "255.255.255.0", "10.9.8.255"},
        {"tun0", "10.8.0.1", "0.0.0.0", ""},
        {"en0", "", "", ""},
        {"6", "172.16.0.9", "255.255.0.0", "172.16.255.255"},
    };

    const InterfaceInfoList records = detail::interfaceRecords(list.first());
    ASSERT_EQ(records.size(), std::size(expected));
    for (std::size_t i = 0; i < records.size(); ++i) {
        const InterfaceInfo &record = records[i];
        const auto &want = expected[i];
        SCOPED_TRACE(record.name + " " + record.ipv4AddressText + record.ipv6AddressText);
        EXPECT_EQ(record.name, want.name);
        EXPECT_EQ(record.ipv4AddressText, want.address);
        EXPECT_EQ(record.ipv4NetmaskText, want.netmask);
        EXPECT_EQ(record.ipv4BroadcastText, want.broadcast);
        // An empty expected text stands for a numeric field of 0.
        EXPECT_EQ(record.ipv4Address, *want.address ? ipv4(want.address) : 0u);
        EXPECT_EQ(record.ipv4Netmask, *want.netmask ? ipv4(want.netmask) : 0u);
        EXPECT_EQ(record.ipv4Broadcast, *want.broadcast ? ipv4(want.broadcast) : 0u);
    }

    // The IPv6 address of en0 forms a record of its own, apart from the IPv4 one. Its scope id
    // comes from sin6_scope_id, and its bytes are in network order.
    const InterfaceInfo &ipv6 = records[5];
    EXPECT_EQ(ipv6.ipv6AddressText, "fe80::1:2");
    EXPECT_EQ(ipv6.ipv6NetmaskText, "ffff:ffff:ffff:ffff::");
    EXPECT_EQ(ipv6.ipv6ScopeId, 3u);
    const std::array<std::uint8_t, 16> bytes = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2};
    EXPECT_EQ(ipv6.ipv6Address, bytes);
    // The condition picks every record except the IPv6 en0 one, and each of those must have no
    // IPv6 data.
    for (const InterfaceInfo &record : records)
        if (record.name != "en0" || !record.ipv4AddressText.empty()) {
            EXPECT_EQ(record.ipv6AddressText, "");
            EXPECT_EQ(record.ipv6Address, (std::array<std::uint8_t, 16>{}));
        }

    // A null list head yields no records.
    EXPECT_TRUE(detail::interfaceRecords(nullptr).empty());
}
