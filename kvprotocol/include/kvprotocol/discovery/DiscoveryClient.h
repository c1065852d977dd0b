#pragma once
// Finds kv-server applications on the local network: broadcasts one query datagram and hands
// every reply that answers it to a callback.
//
//   kvprotocol::v2::DiscoveryClient client("4000", "4001", 1000,
//                                          DCF_REMAINING_TIME | DCF_ALL_INTERFACES);
//   client.doDiscovery([&](kvprotocol::v2::DiscoveryInfo &&info) {
//       found.push_back(std::move(info));
//       return true; // keep listening
//   });
#include "kvprotocol/discovery/Datagram.h"
#include "kvprotocol/discovery/DiscoveryInfo.h"

#include <boost/function.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace common::network {
class UdpClient;
}

namespace kvprotocol::v2 {

enum DiscoveryClientFlags : int {
    /// Every wait lasts only what is left of the time-out counted from the start, so the
    /// discovery ends about timeoutMs after it began. Without it each accepted reply extends
    /// the discovery by timeoutMs.
    DCF_REMAINING_TIME = 0x1,
    /// Query the broadcast address of every network interface that has one (else, or when
    /// none has, the limited broadcast address).
    DCF_ALL_INTERFACES = 0x2,
};

constexpr DiscoveryClientFlags operator|(DiscoveryClientFlags a, DiscoveryClientFlags b)
{
    return static_cast<DiscoveryClientFlags>(static_cast<int>(a) | static_cast<int>(b));
}

/// Receives each accepted reply; returns false to end the discovery.
using DiscoveryCallback = boost::function<bool(DiscoveryInfo &&)>;

class DiscoveryClient {
public:
    /// port: where queries go; inPort: where replies are received (announced in the query).
    /// With DCF_ALL_INTERFACES the interface list is read here; its error passes on.
    DiscoveryClient(const std::string &port, const std::string &inPort, long long timeoutMs,
                    DiscoveryClientFlags flags);
    virtual ~DiscoveryClient();

    DiscoveryClient(const DiscoveryClient &) = delete;
    DiscoveryClient &operator=(const DiscoveryClient &) = delete;

    /// Runs one discovery in the calling thread, calling the callback (when set) once per
    /// accepted reply. Datagrams that are no reply to this query are skipped. Socket errors,
    /// boost::bad_lexical_cast for an inPort that is no 16-bit number, and whatever the
    /// callback throws pass to the caller. Once stop (when given) is set, the discovery ends
    /// within a few milliseconds.
    void doDiscovery(const DiscoveryCallback &callback, const std::atomic_bool *stop = nullptr);

private:
    /// Checks and parses the received bytes; true when they are a reply to queryId.
    bool acceptReply(std::size_t received, const std::string &queryId, ParsedReply &reply);

    std::string port;
    std::string inPort;
    long long timeoutMs;
    std::vector<std::string> targets;
    Datagram datagram;
    std::shared_ptr<common::network::UdpClient> receiver;
    DiscoveryClientFlags flags;
};

} // namespace kvprotocol::v2
