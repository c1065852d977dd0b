/*
 * Runs a discovery round: a query datagram goes out from one client per target, then replies are
 * read on the first client until time runs out, the wait ends early or the callback declines more.
 * The constructor picks the targets; doDiscovery builds the query in the member datagram buffer,
 * then reuses that buffer for each received datagram; acceptReply checks one against the query's
 * id, and each accepted reply reaches the callback as DiscoveryInfo. The receiving client stays in
 * receiver while a round runs so the destructor can shut it down, and is released when doDiscovery
 * returns.
 */
#include "kvprotocol/discovery/DiscoveryClient.h"

#include "common/Deadline.h"

#include "common/Exception.h"
#include "common/helpers/Helpers.h"
#include "common/network/Interfaces.h"
#include "common/network/SocketInfo.h"
#include "common/network/UdpClient.h"

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <chrono>
#include <climits>

namespace kvprotocol::v2 {

namespace {

using common::network::UdpClient;
using Clock = std::chrono::steady_clock;

constexpr common::network::UdpClientSocketFlags RECEIVER_FLAGS =
    common::network::UCSF_REUSE | common::network::UCSF_BROADCAST | common::network::UCSF_BIND_ANY;

/// The smallest datagram worth parsing: the frame and at least one payload byte.
constexpr std::uint32_t MIN_REPLY_LENGTH = DATAGRAM_FRAME_SIZE + 1;

/// A time in milliseconds as the UDP client's int, none below 0.
int toWait(long long ms)
{
    // Example: -5 gives 0 and 3,000,000,000 gives INT_MAX.
    return static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
}

/// One client per target: the first receives (bound to every address at inPort, address
/// and port reused), the others only send from ports that the system picks.
std::vector<std::shared_ptr<UdpClient>> makeClients(const std::vector<std::string> &targets,
                                                    const std::string &port,
                                                    const std::string &inPort, int timeout)
{
    // No targets means a single client to the general broadcast address.
    const std::vector<std::string> &hosts =
        targets.empty() ? std::vector<std::string>{common::network::BROADCAST_ADDRESS} : targets;
    std::vector<std::shared_ptr<UdpClient>> clients;
    for (const std::string &host : hosts) {
        // Only the first client receives; replies reach it because the query names inPort as the
        // reply port.
        const bool first = clients.empty();
        clients.push_back(std::make_shared<UdpClient>(
            host, port, timeout, first ? RECEIVER_FLAGS : common::network::UCSF_BROADCAST,
            first ? inPort : std::string()));
    }
    return clients;
}

} // namespace

DiscoveryClient::DiscoveryClient(const std::string &port, const std::string &inPort,
                                 long long timeoutMs, DiscoveryClientFlags flags)
    : port(port), inPort(inPort), timeoutMs(timeoutMs), flags(flags)
{
    // Without DCF_ALL_INTERFACES targets stays empty; with it, every interface with an IPv4
    // broadcast address becomes a target.
    if ((flags & DCF_ALL_INTERFACES) == 0)
        return;
    const common::network::Interfaces interfaces;
    for (const common::network::InterfaceInfo &record : interfaces.get())
        if (!record.ipv4BroadcastText.empty())
            targets.push_back(record.ipv4BroadcastText);
}

DiscoveryClient::~DiscoveryClient()
{
    if (!receiver)
        return;
    // Errors are swallowed because a throwing destructor would end the program.
    try {
        receiver->shutdown(common::OT_READ_WRITE);
    } catch (...) {
    }
    receiver.reset();
}

bool DiscoveryClient::acceptReply(std::size_t received, const std::string &queryId,
                                  ParsedReply &reply)
{
    DatagramHeader header;
    // Refused: anything but a whole valid frame, a frame with no payload byte, and a query, such
    // as another client's.
    if (checkDatagram(header, datagram.bytes.data(), received) != DS_VALID ||
        header.totalLength < MIN_REPLY_LENGTH || header.start == DATAGRAM_QUERY_START)
        return false;
    // Kept so datagram.header describes the bytes the parsed views point into.
    datagram.header = header;
    reply = parseReply(header.payload(), header.payloadSize());
    // The id must be this round's query id, so replies to other clients' queries are dropped.
    return reply.valid && reply.id.valid && reply.server.valid && reply.id.text == queryId;
}

void DiscoveryClient::doDiscovery(const DiscoveryCallback &callback, const std::atomic_bool *stop)
{
    // The clients of this call, and the receiver among them, go whichever way it ends.
    struct ReceiverRelease {
        std::shared_ptr<UdpClient> &receiver;
        ~ReceiverRelease() { receiver.reset(); }
    } release{receiver};

    // Negative timeouts become 0.
    const long long timeout = std::clamp<long long>(timeoutMs, 0, INT_MAX);
    const std::vector<std::shared_ptr<UdpClient>> clients =
        makeClients(targets, port, inPort, toWait(timeout));

    const std::size_t bufferSize = static_cast<std::size_t>(UdpClient::maxDatagramSize());
    datagram.bytes.reserve(bufferSize);
    const std::string queryId = makeQueryId(common::helpers::getHostName(), port);
    // Throws when inPort cannot be read as a std::uint16_t, before any query is sent.
    const auto replyPort = boost::lexical_cast<std::uint16_t>(inPort);

    // The query is framed in place behind its payload and goes out once from every client.
    const std::size_t payloadSize = queryPayloadSize(queryId.size());
    // Sized to the exact frame, so buildDatagram's checks pass and the payload written at the
    // start is moved on in place.
    datagram.bytes.resize(payloadSize + DATAGRAM_FRAME_SIZE);
    std::uint8_t *query = datagram.bytes.data();
    DatagramHeader header;
    if (buildQueryPayload(query, datagram.bytes.size(), queryId, replyPort))
        buildDatagram(header, query, datagram.bytes.size(), query, payloadSize, DK_QUERY, 1, 0);
    // If building fails nothing is sent, but the round still listens.
    if (header.valid && checkDatagram(header, query, datagram.bytes.size()) == DS_VALID)
        for (const auto &client : clients)
            client->sendData(query, static_cast<int>(header.totalLength));

    receiver = clients.front();
    // Grown to the largest datagram so any reply fits; the query bytes are no longer needed.
    datagram.bytes.resize(bufferSize);
    datagram.header.reset();

    const Clock::time_point start = Clock::now();
    Clock::time_point windowStart = start;
    long long wait = timeout;
    // Without DCF_REMAINING_TIME each wait is the full timeout, counted from the last accepted
    // reply. With it, the wait is what is left since start: timeout 1000 and a datagram at 700 ms
    // give a next wait of 300, and at 1000 ms or later last ends the loop after that datagram.
    for (bool last = false; !last;) {
        common::network::SocketInfo sender;
        // One wait for the next datagram, in short pieces when a stop can end it.
        const common::Deadline pieceWait(std::chrono::milliseconds(toWait(wait)), stop);
        int received = 0;
        do
            received = receiver->receiveOrPeek(datagram.bytes.data(), static_cast<int>(bufferSize),
                                               pieceWait.nextWaitMs(), false, &sender);
        while (received == 0 && pieceWait.nextWaitMs() > 0);
        // Zero once the wait has run out, or an error result, ends the round without error.
        if (received <= 0)
            return;
        const Clock::time_point now = Clock::now();
        // A datagram arriving more than timeout after the last accepted reply ends the round
        // unhandled.
        if (now > windowStart + std::chrono::milliseconds(timeout))
            return;
        if (flags & DCF_REMAINING_TIME) {
            wait = timeout - std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
            last = wait < 1;
        }

        ParsedReply reply;
        const bool accepted = acceptReply(static_cast<std::size_t>(received), queryId, reply);
        if (accepted) {
            // Only accepted replies restart the window; foreign or broken datagrams do not
            // lengthen the round.
            windowStart = Clock::now();
            if (callback && !callback(makeDiscoveryInfo(reply, sender.address)))
                last = true;
        }
        // Cleared so no header outlives the bytes the next receive overwrites.
        datagram.header.reset();
    }
}

} // namespace kvprotocol::v2
