#pragma once
// A message: the commands of one frame, each followed by ";":  c1;c2;
#include "kvprotocol/Command.h"

#include <string>
#include <vector>

namespace kvprotocol {

class Message {
public:
    /// Writes the message from its commands. No commands, or a command without name or text,
    /// throws common::BadParameterException (or the command's own error).
    explicit Message(const std::vector<Command> &commands);
    /// Keeps a received text; it is parsed only by getCommands. An empty text throws
    /// common::BadParameterException.
    explicit Message(const std::string &text);
    explicit Message(std::string &&text);

    const std::string &toString() const { return text; }

    /// Replaces commands by the message's commands, in order. On a malformed text it throws
    /// KvMessageCorruptedException and keeps the commands cut before the fault.
    void getCommands(std::vector<Command> &commands) const;

private:
    std::string text;
};

} // namespace kvprotocol
