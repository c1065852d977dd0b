/*
 * Holds a kv message: the text of its commands, each followed by ";". It is built from commands or
 * taken from received text, and getCommands splits the text back into commands. Every constructor
 * refuses to build an empty message.
 */
#include "kvprotocol/Message.h"

#include "kvprotocol/MessageReader.h"

#include "common/Exception.h"

#include <utility>

namespace kvprotocol {

Message::Message(const std::vector<Command> &commands)
{
    if (commands.empty())
        COMMON_THROW(common::BadParameterException, "no commands found");
    std::size_t size = 0;
    for (const auto &command : commands) {
        // checkedContent throws for an unnamed command before any text is written.
        const std::string &content = command.checkedContent();
        if (content.empty())
            COMMON_THROW(common::BadParameterException, "command content is empty");
        size += content.size() + 1;
    }
    text.reserve(size);
    for (const auto &command : commands) {
        // The content was checked in the loop above, so it is used directly here.
        text += command.content;
        text += ';';
    }
}

Message::Message(const std::string &text)
    : text(text)
{
    if (text.empty())
        COMMON_THROW(common::BadParameterException, "passed empty message");
}

Message::Message(std::string &&text)
    : text(std::move(text))
{
    // The parameter has been moved from, so the member is the one to check.
    if (this->text.empty())
        COMMON_THROW(common::BadParameterException, "passed empty message");
}

void Message::getCommands(std::vector<Command> &commands) const
{
    commands.clear();
    forEachCommand(text, [&commands](std::string_view, std::string_view command) {
        // Each piece is a view into text and is copied into a Command of its own.
        commands.emplace_back(std::string(command));
    });
}

} // namespace kvprotocol
