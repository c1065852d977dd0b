#pragma once
// One request/reply exchange with a kv-server over a communication device.
#include "kvprotocol/Command.h"
#include "kvprotocol/Message.h"

#include "common/Deadline.h"
#include "common/ICommDev.h"

#include <cstddef>
#include <vector>

namespace kvprotocol {

/// The most bytes that one receive of a reply asks the device for. A reply of many values is
/// hundreds of kilobytes: pieces of a few hundred bytes would cost a wait and a receive call
/// each.
constexpr std::size_t receiveChunk = 64 * 1024;

/// Frames and sends the query, reads one reply frame and returns its message. When the device
/// delivers nothing within its time-out it throws common::CommunicationException naming the
/// bytes received; device and frame errors pass through. The flag has no effect.
Message transmit(common::ICommDev &device, const Message &query, bool);

/// The same exchange within a deadline (Deadline::forExchange): it ends when the exchange
/// stalls (too few bytes in a window of the time-out), when the cap has passed or as soon as
/// its stop is requested, and goes on however long a reply takes that keeps arriving; each
/// receive waits at most what the deadline gives, and each piece received counts as progress.
/// Each end throws common::CommunicationException naming the bytes received, with its reason
/// in plain words; device and frame errors pass through. Hand the deadline to the device as
/// well (TcpClient), so that its connection attempt and its send waits keep to it too, and
/// its bytes sent count.
Message transmit(common::ICommDev &device, const Message &query, common::Deadline &deadline);

/// transmit for commands: sends Message(query) and reads the reply's commands into reply.
void transmitCommands(common::ICommDev &device, const std::vector<Command> &query,
                      std::vector<Command> &reply);
/// transmitCommands within a deadline, as the transmit above.
void transmitCommands(common::ICommDev &device, const std::vector<Command> &query,
                      std::vector<Command> &reply, common::Deadline &deadline);

} // namespace kvprotocol
