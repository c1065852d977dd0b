#include "kvprotocol/Transmission.h"

#include "kvprotocol/Frame.h"
#include "kvprotocol/ProtocolNames.h"

#include "common/Exception.h"
#include "common/Log.h"
#include "common/helpers/OutsideText.h"
#include "common/network/SentBytesMask.h"
#include "common/utils/FileDownloader.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kvprotocol {

namespace {

constexpr char passwordMask[] = "***";

// Where the r-value of each "password" expression lies in text, in ascending order. An
// expression starts after "(" or ";" and its r-value runs to the next ";" or ")" without a
// backslash in front; a look-alike inside another r-value only hides more.
std::vector<common::network::SentBytesMask::Range> passwordValues(const std::string &text)
{
    static const std::string key = std::string(names::password) + '=';
    std::vector<common::network::SentBytesMask::Range> values;
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        if ((!values.empty() && at < values.back().second) || (at > 0 && text[at - 1] != '(' && text[at - 1] != ';'))
            continue;
        const std::size_t begin = at + key.size();
        std::size_t end = begin;
        while (end < text.size() && !((text[end] == ';' || text[end] == ')') && text[end - 1] != '\\'))
            ++end;
        values.emplace_back(begin, end);
    }
    return values;
}

// The text for the log: every password's r-value is replaced by a mask.
std::string maskedForLog(const std::string &text)
{
    std::string out;
    std::size_t copied = 0;
    for (const auto &[begin, end] : passwordValues(text)) {
        out.append(text, copied, begin - copied);
        out += passwordMask;
        copied = end;
    }
    out.append(text, copied, std::string::npos);
    return out;
}

void traceMessage(const common::ICommDev &device, const char *direction, const Message &message)
{
    common::Log(common::LogLevel::Trace)
        << device.getDescription() << direction << maskedForLog(message.toString());
}

/// A reply as its trace line shows it: what the peer sent, so without the user information of
/// the URLs in it and cut like every outside text, only longer.
void traceReply(const common::ICommDev &device, const Message &message)
{
    constexpr std::size_t shownReply = 5 * common::helpers::shownTextLength;
    common::Log(common::LogLevel::Trace)
        << device.getDescription() << " << "
        << common::helpers::shownText(common::utils::textWithoutUserInfo(message.toString()), shownReply);
}

/// Where the user information of the URLs in the received bytes lies.
std::vector<common::network::SentBytesMask::Range> userInfoIn(const std::vector<unsigned char> &bytes)
{
    return common::utils::userInfoRanges(
        std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

bool traceEnabled()
{
    return common::Log::getLevel() <= common::LogLevel::Trace;
}

/// Throws when the exchange is to end: its owner stopped it, it stalled or its cap has passed.
void checkDeadline(const common::ICommDev &device, const common::Deadline &deadline,
                   std::size_t received)
{
    using State = common::Deadline::State;
    switch (deadline.state()) {
    case State::Running:
        return;
    case State::Stopped:
        COMMON_THROW_BECAUSE(common::CommunicationException, "stopped",
                             device.getDescription()
                                 << ": exchange with remote kv-server stopped. total received: " << received);
    case State::Stalled: {
        // Without a window (a plain deadline) this is not reached.
        const std::string stall = "fewer than " + std::to_string(deadline.needed()) + " bytes in " +
                                  std::to_string(deadline.window().count()) + " ms";
        COMMON_THROW_BECAUSE(common::CommunicationException,
                             received == 0 ? "no answer within " + std::to_string(deadline.window().count()) + " ms"
                                           : "the reply stalled: " + stall,
                             device.getDescription() << ": exchange with remote kv-server stalled: " << stall
                                                     << ". total received: " << received);
    }
    case State::Over:
        break;
    }
    COMMON_THROW_BECAUSE(common::CommunicationException,
                         "no whole reply within " + std::to_string(deadline.limit().count()) + " ms",
                         device.getDescription() << ": exchange with remote kv-server not finished within "
                                                 << deadline.limit().count() << " ms. total received: " << received);
}

/// Frames the query and sends it; stops when the device takes nothing (or, with a deadline,
/// when the deadline says so). A request sent whole is a step of the exchange: the answer gets
/// a window of its own, however long the sending took.
void sendQuery(common::ICommDev &device, const Message &query, common::Deadline *deadline)
{
    const std::string text = query.toString();
    const Frame request(text, std::vector<unsigned char>(Frame::macSize, 0), false);
    const auto &out = request.getBytes();
    // The device's dumps of the frame hide the passwords as the trace line below does, and
    // with them the frame's length field and CRC: the length tells the password's length, and
    // the CRC of the real bytes would let anyone holding the dump (and the salt, logged with
    // the reply) test guesses of the password offline.
    std::vector<common::network::SentBytesMask::Range> secrets = passwordValues(text);
    if (!secrets.empty()) {
        for (auto &[begin, end] : secrets) {
            begin += Frame::messageOffset;
            end += Frame::messageOffset;
        }
        constexpr std::size_t lengthOffset = 1 + Frame::macSize;
        secrets.insert(secrets.begin(), {lengthOffset, lengthOffset + 4});
        const std::size_t crcOffset = Frame::messageOffset + text.size();
        secrets.emplace_back(crcOffset, crcOffset + 2);
    }
    const common::network::SentBytesMask mask(out, std::move(secrets));
    std::size_t sent = 0;
    while (sent < out.size()) {
        if (deadline != nullptr)
            checkDeadline(device, *deadline, 0);
        const int count = device.sendData(out.data() + sent, static_cast<int>(out.size() - sent));
        if (count <= 0)
            break;
        sent += static_cast<std::size_t>(count);
    }
    if (deadline != nullptr && sent == out.size())
        deadline->stepDone();
    if (traceEnabled())
        traceMessage(device, " >> ", query);
}

/// Reads one reply frame. Without a deadline each receive waits the device's own time-out and
/// one that brings nothing ends the exchange; with one, each waits what the deadline gives and
/// every piece counts as its progress.
Message receiveReply(common::ICommDev &device, common::Deadline *deadline)
{
    Frame reply;
    // The device's dumps of what arrives wait for the whole frame (or as much of it as came),
    // so that the user information of the URLs in it is hidden wherever the pieces split it.
    std::optional<common::network::ReceivedBytesDump> dump;
    if (common::Log::getLevel() <= common::LogLevel::TraceLo)
        dump.emplace(device.getDescription());
    struct Received {
        std::optional<common::network::ReceivedBytesDump> &dump;
        const Frame &frame;
        ~Received()
        {
            if (dump)
                dump->received(frame.getBytes(), userInfoIn(frame.getBytes()));
        }
    } received{dump, reply};
    std::vector<unsigned char> buffer(receiveChunk);
    const int size = static_cast<int>(buffer.size());
    for (;;) {
        int count = 0;
        if (deadline == nullptr)
            count = device.receiveAnyData(buffer.data(), size);
        else if (const int wait = deadline->nextWaitMs())
            count = device.receiveAnyData(buffer.data(), size, wait);
        if (count == 0) {
            if (deadline == nullptr)
                COMMON_THROW_BECAUSE(common::CommunicationException, "no reply within the time-out",
                                     device.getDescription()
                                         << ": Receiving data error from remote kv-server. total received: "
                                         << reply.getBytes().size());
            checkDeadline(device, *deadline, reply.getBytes().size());
            continue;
        }
        if (deadline != nullptr)
            deadline->progressed(static_cast<std::size_t>(count));
        if (reply.onReceived(buffer.data(), count))
            break;
    }
    Message message = reply.getMessage();
    if (traceEnabled())
        traceReply(device, message);
    return message;
}

} // namespace

Message transmit(common::ICommDev &device, const Message &query, bool)
{
    sendQuery(device, query, nullptr);
    return receiveReply(device, nullptr);
}

Message transmit(common::ICommDev &device, const Message &query, common::Deadline &deadline)
{
    sendQuery(device, query, &deadline);
    return receiveReply(device, &deadline);
}

void transmitCommands(common::ICommDev &device, const std::vector<Command> &query,
                      std::vector<Command> &reply)
{
    transmit(device, Message(query), false).getCommands(reply);
}

void transmitCommands(common::ICommDev &device, const std::vector<Command> &query,
                      std::vector<Command> &reply, common::Deadline &deadline)
{
    transmit(device, Message(query), deadline).getCommands(reply);
}

} // namespace kvprotocol
