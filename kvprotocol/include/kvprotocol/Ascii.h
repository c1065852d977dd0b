#pragma once
// Character classes of the protocol text. They are ASCII only and do not depend on the locale.

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace kvprotocol {

template <typename Char>
constexpr bool isAsciiLetterOrDigit(Char c)
{
    return (c >= Char('a') && c <= Char('z')) || (c >= Char('A') && c <= Char('Z')) ||
           (c >= Char('0') && c <= Char('9'));
}

/// What a command name is made of.
template <typename Char>
constexpr bool isCommandNameCharacter(Char c)
{
    return isAsciiLetterOrDigit(c) || c == Char('_');
}

/// What an l-value is made of: a command name's characters and the "." of dotted names.
template <typename Char>
constexpr bool isLvalueCharacter(Char c)
{
    return isCommandNameCharacter(c) || c == Char('.');
}

/// The first c in [first, last), or last; over a plain character array through memchr.
template <typename Iterator, typename Char>
Iterator findCharacter(Iterator first, Iterator last, Char c)
{
    if constexpr (std::is_same_v<Iterator, const char *>) {
        const void *found = first == last ? nullptr : std::memchr(first, c, static_cast<std::size_t>(last - first));
        return found ? static_cast<const char *>(found) : last;
    } else {
        return std::find(first, last, c);
    }
}

} // namespace kvprotocol
