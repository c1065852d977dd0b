#pragma once
// Cuts the expressions out of a command text, as a boost::tokenizer function:
//   boost::tokenizer<ExpressionTokenizer<>> expressions(content, ExpressionTokenizer<>());
// The expressions are the pieces between the first "(" and a final ")", each ended by a ";"
// that has no backslash in front of it.
#include "kvprotocol/Ascii.h"
#include "kvprotocol/Exception.h"

#include <algorithm>
#include <iterator>

namespace kvprotocol {

template <typename Char = char>
class ExpressionTokenizer {
public:
    void reset() { opened = false; }

    template <typename Iterator, typename Token>
    bool operator()(Iterator &next, Iterator end, Token &token)
    {
        token.clear();
        if (next == end)
            return false;
        if (!opened) {
            opened = true;
            while (next != end && *next != Char('('))
                ++next;
            if (next == end)
                return false;
            ++next;
        }
        if (next != end && *next == Char(')') && std::next(next) == end)
            return false;

        // The first ";" from next that has no backslash in front of it.
        Iterator separator = findCharacter(next, end, Char(';'));
        while (separator != end && separator != next && *std::prev(separator) == Char('\\'))
            separator = findCharacter(std::next(separator), end, Char(';'));
        if (separator == end || separator == next)
            COMMON_THROW(KvCommandCorruptedException, "parsing error");
        token.assign(next, separator);
        next = std::next(separator);
        return true;
    }

private:
    bool opened = false;
};

} // namespace kvprotocol
