#pragma once
// One request/reply exchange with a kv-server over a communication device.
#include "kvprotocol/Command.h"
#include "kvprotocol/Message.h"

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

/// transmit for commands: sends Message(query) and reads the reply's commands into reply.
void transmitCommands(common::ICommDev &device, const std::vector<Command> &query,
                      std::vector<Command> &reply);

} // namespace kvprotocol
