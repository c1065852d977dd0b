#pragma once
// Cuts the commands out of a message text, as a boost::tokenizer function:
//   boost::tokenizer<CommandTokenizer<>> commands(text, CommandTokenizer<>());
// A command is a name (ASCII letters, digits and "_"), then either nothing, a ";", or a
// parenthesised part up to the first ")" without a backslash in front; one ";" after it is
// skipped.
#include "kvprotocol/Ascii.h"
#include "kvprotocol/Exception.h"

#include <algorithm>
#include <iterator>

namespace kvprotocol {

template <typename Char = char>
class CommandTokenizer {
public:
    void reset() {}

    template <typename Iterator, typename Token>
    bool operator()(Iterator &next, Iterator end, Token &token)
    {
        token.clear();
        if (next == end)
            return false;
        Iterator nameEnd = next;
        while (nameEnd != end && isCommandNameCharacter(*nameEnd))
            ++nameEnd;
        if (nameEnd == next)
            COMMON_THROW(KvMessageCorruptedException, "token empty");
        if (nameEnd == end) {
            token.assign(next, nameEnd);
            next = end;
            return true;
        }
        if (*nameEnd == Char(';')) {
            token.assign(next, nameEnd);
            next = std::next(nameEnd);
            return true;
        }
        if (*nameEnd != Char('('))
            COMMON_THROW(KvMessageCorruptedException, "not found '(' follow command name");

        // The first ")" that has no backslash in front of it (nameEnd holds the "(").
        Iterator closing = findCharacter(nameEnd, end, Char(')'));
        while (closing != end && *std::prev(closing) == Char('\\'))
            closing = findCharacter(std::next(closing), end, Char(')'));
        if (closing == end)
            COMMON_THROW(KvMessageCorruptedException, "command parsing error");
        ++closing;
        token.assign(next, closing);
        if (closing != end && *closing == Char(';'))
            ++closing;
        next = closing;
        return true;
    }
};

} // namespace kvprotocol
