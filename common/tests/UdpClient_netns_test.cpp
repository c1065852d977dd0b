// Broadcast, multicast and the interface list inside the private network namespace of
// tests/netns/run-in-netns.sh (loopback and a veth pair kvt0/kvt1 on 10.77.0.0/24).
// Outside such a namespace every test here skips: nothing is ever sent on the machine's
// own interfaces.
#include "common/network/Interfaces.h"
#include "common/network/TcpClient.h"
#include "common/network/UdpClient.h"

#include "NetTestSupport.h"
#include "common/Exception.h"
#include "common/helpers/Helpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>

using namespace common::network;
using namespace nettest;
using common::helpers::getErrnoText;
using ::testing::AnyOf;
using ::testing::EndsWith;
using ::testing::StartsWith;

namespace {

// No UdpClient flag is set.
const UdpClientSocketFlags noFlags = UdpClientSocketFlags(0);

// An unset variable reads as empty, which SetUp takes to mean the test is outside the namespace.
std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Returns the first record with that IPv4 text, or null. The pointer points into list and is valid
// only while list is.
const InterfaceInfo *findIPv4(const InterfaceInfoList &list, const std::string &address)
{
    for (const InterfaceInfo &record : list)
        if (record.ipv4AddressText == address)
            return &record;
    return nullptr;
}

std::uint16_t localPort(const UdpClient &client)
{
    return boundPort(client.getSocket());
}

/// One line of /proc/net/if_inet6: address, interface index, prefix length, scope, flags, name.
struct KernelIPv6Address {
    std::string name;
    std::string address;
    std::string netmask;
    // Holds the interface index for link-local addresses and 0 for all others, as the test expects
    // of ipv6ScopeId.
    std::uint32_t scopeId;
};

std::vector<KernelIPv6Address> kernelIPv6Addresses()
{
    std::vector<KernelIPv6Address> addresses;
    std::ifstream file("/proc/net/if_inet6");
    std::string hex, name;
    unsigned int index, prefix, scope, flags;
    // Each line gives 32 hex digits without colons, then four hex numbers, then the name. The
    // stream switches to hex for the numbers and back to decimal afterwards.
    while (file >> hex >> std::hex >> index >> prefix >> scope >> flags >> std::dec >> name) {
        std::array<unsigned char, 16> bytes = {}, mask = {};
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Two hex digits make each byte.
            bytes[i] = static_cast<unsigned char>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
            // bits is how many of the prefix's bits fall in byte i: for a prefix of 12, byte 0
            // gets 8, byte 1 gets 4 and the rest get 0.
            const unsigned int bits = prefix > 8 * i ? std::min(prefix - 8 * unsigned(i), 8u) : 0u;
            // The low byte of 0xff00 shifted right by bits keeps that many top bits set: 8 gives
            // 0xff, 4 gives 0xf0 and 0 gives 0x00.
            mask[i] = static_cast<unsigned char>(0xff00u >> bits);
        }
        char address[INET6_ADDRSTRLEN] = {}, netmask[INET6_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET6, bytes.data(), address, sizeof(address));
        ::inet_ntop(AF_INET6, mask.data(), netmask, sizeof(netmask));
        // Only scope 0x20 is treated as link-local here and keeps its interface index.
        const bool linkLocal = scope == 0x20;
        addresses.push_back({name, address, netmask, linkLocal ? index : 0u});
    }
    return addresses;
}

class TestNetwork : public ::testing::Test {
protected:
    void SetUp() override
    {
        // If any of these is unset, the test is running outside the namespace script and skips.
        if (bcast.empty() || addr1.empty() || addr2.empty())
            GTEST_SKIP() << "not inside the test network namespace (run through tests/netns/run-in-netns.sh)";
        // The test also skips when the variables are set but addr1 is not an address here, so
        // nothing goes out on other interfaces.
        if (findIPv4(Interfaces().get(), addr1) == nullptr)
            GTEST_SKIP() << addr1 << " is not an address of this network namespace";
    }

    // These are read at construction, before SetUp, from variables the namespace script exports.
    const std::string if1 = environment("KV_NETNS_IF1");
    const std::string if2 = environment("KV_NETNS_IF2");
    const std::string addr1 = environment("KV_NETNS_ADDR1");
    const std::string addr2 = environment("KV_NETNS_ADDR2");
    const std::string netmask = environment("KV_NETNS_NETMASK");
    const std::string bcast = environment("KV_NETNS_BCAST");
};

} // namespace

TEST_F(TestNetwork, InterfacesListAddressesNetmasksAndBroadcasts)
{
    const Interfaces interfaces;
    const InterfaceInfoList &list = interfaces.get();
    const struct {
        std::string name;
        std::string address;
        std::string netmask;
        std::string broadcast;
    } expected[] = {
        {"lo", "127.0.0.1", "255.0.0.0", "127.255.255.255"},
        {if1, addr1, netmask, bcast},
        {if2, addr2, netmask, bcast},
    };
    for (const auto &want : expected) {
        SCOPED_TRACE(want.name);
        const InterfaceInfo *record = findIPv4(list, want.address);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->name, want.name);
        EXPECT_EQ(record->ipv4NetmaskText, want.netmask);
        EXPECT_EQ(record->ipv4BroadcastText, want.broadcast);
        EXPECT_EQ(record->ipv4Address, ::inet_addr(want.address.c_str()));
        EXPECT_EQ(record->ipv4Netmask, ::inet_addr(want.netmask.c_str()));
        EXPECT_EQ(record->ipv4Broadcast, ::inet_addr(want.broadcast.c_str()));
        EXPECT_EQ(record->ipv6AddressText, "");
        // The address and the broadcast give the same network address under the netmask, so the
        // broadcast lies in the interface's own subnet.
        EXPECT_EQ(getNetworkAddress(want.address, want.netmask),
                  getNetworkAddress(want.broadcast, want.netmask));
    }

    // Link-layer entries leave no record; IPv6 records carry no IPv4 fields.
    for (const InterfaceInfo &record : list) {
        SCOPED_TRACE(record.name);
        // Every record carries an IPv4 or an IPv6 address.
        EXPECT_FALSE(record.ipv4AddressText.empty() && record.ipv6AddressText.empty());
        if (!record.ipv6AddressText.empty()) {
            EXPECT_EQ(record.ipv4AddressText, "");
            EXPECT_EQ(record.ipv4BroadcastText, "");
        }
    }

    // Every IPv6 address the kernel knows, with its netmask and scope.
    const std::vector<KernelIPv6Address> kernel = kernelIPv6Addresses();
    // Each kernel address must appear with its interface name, the netmask built above and the
    // same scope id.
    for (const KernelIPv6Address &want : kernel) {
        SCOPED_TRACE(want.name + " " + want.address);
        const auto found = std::find_if(list.begin(), list.end(), [&](const InterfaceInfo &record) {
            return record.ipv6AddressText == want.address;
        });
        ASSERT_NE(found, list.end());
        EXPECT_EQ(found->name, want.name);
        EXPECT_EQ(found->ipv6NetmaskText, want.netmask);
        EXPECT_EQ(found->ipv6ScopeId, want.scopeId);
    }
    // When the kernel has IPv6, its list must include the loopback ::1, so a parse that found
    // nothing cannot slip past the loop above.
    if (std::ifstream("/proc/net/if_inet6").good()) {
        EXPECT_NE(std::find_if(kernel.begin(), kernel.end(),
                               [](const KernelIPv6Address &a) { return a.address == "::1"; }),
                  kernel.end());
    }
}

TEST_F(TestNetwork, BroadcastReachesAListenerOnTheWildcardAddress)
{
    // A local port of "0" lets the system choose; the chosen port is read back after binding.
    UdpClient listener("127.0.0.1", "9", 1000, UCSF_BIND_ANY, "0");
    const std::string port = std::to_string(localPort(listener));

    UdpClient sender(bcast, port, 1000, UCSF_BROADCAST, "");
    ASSERT_EQ(sender.sendData("query", 5), 5);

    char buffer[64];
    SocketInfo from;
    ASSERT_EQ(listener.receiveOrPeek(buffer, sizeof(buffer), 1000, false, &from), 5);
    EXPECT_EQ(std::string(buffer, 5), "query");
    // The datagram may leave from either veth end, so either address is accepted.
    EXPECT_THAT(from.address, AnyOf(addr1, addr2));
    // The reported source port is the one the sender's socket was given.
    EXPECT_EQ(from.port, localPort(sender));
}

TEST_F(TestNetwork, BroadcastWithoutTheFlagIsRefused)
{
    UdpClient sender(bcast, "9", 1000, noFlags, "");
    // Without UCSF_BROADCAST, the system refuses sendto to the broadcast address with EACCES, and
    // the client reports this as a SendException.
    EXPECT_EQ(thrownMessage<common::SendException>([&] { sender.sendData("query", 5); }, "UdpClient.cpp"),
              sender.getDescription() + " UDP socket sendto function failed, error: " + getErrnoText(EACCES));
}

TEST_F(TestNetwork, QueryAndAnswerAsDiscoveryMakesThem)
{
    // The responder listens on a port of its own; the querying client broadcasts to it
    // from a bound socket and reads the answer on that same socket.
    UdpClient responder("127.0.0.1", "9", 1000, UCSF_REUSE | UCSF_BIND_ANY, "0");
    const std::string responderPort = std::to_string(localPort(responder));
    // The query socket is bound with local port 0, so answers sent to its source port come back to
    // this same socket.
    UdpClient query(bcast, responderPort, 1000, UCSF_REUSE | UCSF_BROADCAST | UCSF_BIND_ANY, "0");
    ASSERT_EQ(query.sendData("who", 3), 3);

    char buffer[UdpClient::maxDatagramSize()];
    SocketInfo asker;
    // The responder learns the asker's address and port from the datagram itself.
    ASSERT_EQ(responder.receiveOrPeek(buffer, sizeof(buffer), 1000, false, &asker), 3);
    EXPECT_EQ(asker.port, localPort(query));
    // The answer is a plain unicast to that address and port.
    UdpClient answer(asker.address, std::to_string(asker.port), 1000, noFlags, "");
    ASSERT_EQ(answer.sendData("me", 2), 2);

    SocketInfo answerer;
    ASSERT_EQ(query.receiveOrPeek(buffer, sizeof(buffer), 1000, false, &answerer), 2);
    EXPECT_EQ(std::string(buffer, 2), "me");
    EXPECT_EQ(answerer.port, localPort(answer));
}

TEST_F(TestNetwork, LimitedBroadcastReceiverBindsTheWildcardAtItsLocalPort)
{
    const UdpClient client(BROADCAST_ADDRESS, "4000", 100, UCSF_REUSE | UCSF_BROADCAST | UCSF_BIND_ANY, "4001");
    // The description shows the destination, the outgoing port after O and the local port after I.
    EXPECT_EQ(client.getDescription(), "UDP@255.255.255.255:O4000/I4001");
    sockaddr_storage address = {};
    socklen_t length = sizeof(address);
    ASSERT_EQ(::getsockname(client.getSocket(), reinterpret_cast<sockaddr *>(&address), &length), 0);
    EXPECT_EQ(address.ss_family, AF_INET);
    const SocketInfo local = getSocketInfo(address);
    // The socket is bound to the wildcard address at the given local port 4001.
    EXPECT_EQ(local.address, "0.0.0.0");
    EXPECT_EQ(local.port, 4001);
}

TEST_F(TestNetwork, MulticastMemberReceivesTheGroupsDatagrams)
{
    const std::string group = "239.77.0.1";
    // A multicast member binds to the wildcard address at a port the system picks.
    UdpClient member(group, "9", 1000, UCSF_REUSE | UCSF_MULTICAST, "0");
    const SocketInfo local = localAddress(member.getSocket());
    EXPECT_EQ(local.address, "0.0.0.0");

    // A sender with no flags reaches the group's member.
    UdpClient sender(group, std::to_string(local.port), 1000, noFlags, "");
    ASSERT_EQ(sender.sendData("group", 5), 5);
    char buffer[16];
    ASSERT_EQ(member.receiveAnyData(buffer, sizeof(buffer)), 5);
    EXPECT_EQ(std::string(buffer, 5), "group");
}

TEST_F(TestNetwork, UnresolvableHostNamesFailToConnect)
{
    // No name server is reachable from the namespace, so the lookup fails here at once.
    // The message names the host, the port and the resolver's reason; without a name server the
    // lookup ends as "not known" or as "try again", whichever the resolver makes of it.
    const std::string host = "kvgui-no-such-host.invalid";
    // Both clients must name the host and the port, followed by the resolver's reason.
    const std::string asked = " for host " + host + " port 4000: ";
    const auto why = AnyOf(EndsWith(asked + ::gai_strerror(EAI_NONAME)), EndsWith(asked + ::gai_strerror(EAI_AGAIN)));
    const std::string tcp =
        thrownMessage<common::ConnectionException>([&] { TcpClient(host, "4000", 200); }, "TcpClient.cpp");
    EXPECT_THAT(tcp, StartsWith("error getaddrinfo: "));
    EXPECT_THAT(tcp, why);
    const std::string udp = thrownMessage<common::ConnectionException>(
        [&] { UdpClient(host, "4000", 200, noFlags, ""); }, "UdpClient.cpp");
    // The UDP client's prefix differs from the TCP client's only by the parentheses.
    EXPECT_THAT(udp, StartsWith("error getaddrinfo(): "));
    EXPECT_THAT(udp, why);
}
