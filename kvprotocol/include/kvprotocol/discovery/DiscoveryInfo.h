#pragma once
// What a discovery reports for each kv-server application that answered.
#include "kvprotocol/discovery/Datagram.h"

#include <string>
#include <vector>

namespace kvprotocol::v2 {

/// One TCP service that an application offers.
struct DiscoveryServiceInfo {
    /// The port in decimal.
    std::string tcpPort;
    /// The name of the service's protocol, for example "kvprotocol".
    std::string protocol;
    std::string protocolVersion;
    /// The record's flag is present and nonzero.
    bool serviceFlag = false;
};

/// One accepted reply. Texts the reply lacks are empty.
struct DiscoveryInfo {
    std::string name;
    std::string type;
    std::string version;
    std::string uid;
    /// The numeric address the reply came from.
    std::string ip;
    /// The services with a nonzero port, in reply order.
    std::vector<DiscoveryServiceInfo> services;
};

/// The id of this process's query: "<pid>@<hostName>:<port>". Replies echo it, which tells
/// the answers to this query from those to other clients' queries.
std::string makeQueryId(const std::string &hostName, const std::string &port);

/// The record of a valid reply (see parseReply) received from address.
DiscoveryInfo makeDiscoveryInfo(const ParsedReply &reply, const std::string &address);

} // namespace kvprotocol::v2
