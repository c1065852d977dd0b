#pragma once
// Character classes of the protocol text. They are ASCII only and do not depend on the locale.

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

} // namespace kvprotocol
