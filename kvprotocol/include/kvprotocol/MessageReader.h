#pragma once
// Reading a received message text in place: its commands and their expressions as views into
// the text, cut by the same tokenizers and with the same errors as Message::getCommands and
// Command::getExpressions, but without a copy of each piece. The views live as long as the text.
//
//   kvprotocol::forEachCommand(message.toString(), [&](std::string_view name, std::string_view command) {
//       kvprotocol::forEachExpression(command, [&](std::string_view expression) { ... });
//   });
#include "kvprotocol/CommandTokenizer.h"
#include "kvprotocol/ExpressionTokenizer.h"

#include <string>
#include <string_view>

namespace kvprotocol {

/// A token of the tokenizers that only points into the text.
class TextSpan {
public:
    void clear() { first = last = nullptr; }
    void assign(const char *begin, const char *end)
    {
        first = begin;
        last = end;
    }
    std::string_view view() const { return {first, static_cast<std::size_t>(last - first)}; }

private:
    const char *first = nullptr;
    const char *last = nullptr;
};

/// Calls visit(name, command text) for each command of a message text, in order; the name is
/// the text before the command's first "(". Throws KvMessageCorruptedException where
/// Message::getCommands does, after the commands before the fault were visited.
template <typename Visitor>
void forEachCommand(std::string_view text, Visitor &&visit)
{
    CommandTokenizer<> tokenizer;
    const char *next = text.data();
    const char *const end = next + text.size();
    TextSpan token;
    while (tokenizer(next, end, token)) {
        const std::string_view command = token.view();
        visit(command.substr(0, command.find('(')), command);
    }
}

/// Calls visit(expression text) for each expression of a command text, in order. Throws
/// KvCommandCorruptedException where Command::getExpressions does.
template <typename Visitor>
void forEachExpression(std::string_view command, Visitor &&visit)
{
    ExpressionTokenizer<> tokenizer;
    const char *next = command.data();
    const char *const end = next + command.size();
    TextSpan token;
    while (tokenizer(next, end, token))
        visit(token.view());
}

/// Splits an expression text as Expression::getExpressionComponents does: the l-value, and
/// the r-value unescaped. The r-value is a view into the text when it holds no backslash, else
/// into buffer. An empty l-value throws KvExpressionCorruptedException.
std::string_view splitExpression(std::string_view raw, std::string_view &lvalue, std::string &buffer);

} // namespace kvprotocol
