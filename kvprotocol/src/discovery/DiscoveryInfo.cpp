/*
 * Builds the id a query carries and turns an accepted ParsedReply into DiscoveryInfo, walking its
 * services from the position parseReply kept.
 */
#include "kvprotocol/discovery/DiscoveryInfo.h"

#include "common/helpers/Helpers.h"

namespace kvprotocol::v2 {

std::string makeQueryId(const std::string &hostName, const std::string &port)
{
    // Example: process 4242 on host alpha with port 5000 gives "4242@alpha:5000".
    return std::to_string(common::helpers::getProcessId()) + "@" + hostName + ":" + port;
}

DiscoveryInfo makeDiscoveryInfo(const ParsedReply &reply, const std::string &address)
{
    DiscoveryInfo info;
    info.name = reply.server.name.text;
    info.type = reply.server.type.text;
    info.version = reply.server.version.text;
    info.uid = reply.server.id.text;
    info.ip = address;

    info.services.reserve(reply.serviceCount);
    const std::uint8_t *position = reply.firstService;
    std::size_t remaining = reply.firstServiceRemaining;
    // nextServiceRecord leaves position on the service it parsed, so the loop steps over
    // record.length itself; an invalid record has no length to step over, which is why it ends the
    // loop.
    for (ServiceRecord record = nextServiceRecord(position, remaining); position != nullptr;
         record = nextServiceRecord(position, remaining)) {
        if (!record.valid)
            break;
        // Services without a valid port, or with port 0, are left out.
        if (record.port.valid && record.port.value != 0) {
            DiscoveryServiceInfo service;
            service.tcpPort = std::to_string(record.port.value);
            service.protocol = record.type.text;
            service.protocolVersion = record.version.text;
            service.serviceFlag = record.flag.valid && record.flag.value != 0;
            info.services.push_back(std::move(service));
        }
        position += record.length;
        remaining -= record.length;
    }
    return info;
}

} // namespace kvprotocol::v2
