/*
 * Turns the textual names of Type and NotificationMethod enumerators back into values. Each
 * operator>> reads one whitespace-delimited word and scans a fixed name table for an exact byte
 * match. A word not in the table throws ArgumentException naming the word, and the target keeps
 * its old value. This includes the empty word left when the stream holds only blanks.
 * typeFromString applies the Type reader to a whole string, so only its first word counts.
 */
#include "kvbase/LexicalCastHelpers.h"

#include "Throw.h"

#include <cstddef>
#include <sstream>
#include <utility>

namespace kvbase {
namespace {

const std::pair<Type, const char *> typeNames[] = {
    {T_INT, "T_INT"},
    {T_UINT, "T_UINT"},
    {T_UINTHEX, "T_UINTHEX"},
    {T_LONGLONG, "T_LONGLONG"},
    {T_ULONGLONG, "T_ULONGLONG"},
    {T_ULONGLONGHEX, "T_ULONGLONGHEX"},
    {T_STRING, "T_STRING"},
    {T_ALERT, "T_ALERT"},
    {T_UNKNOWN, "T_UNKNOWN"},
};

const std::pair<types::NotificationMethod, const char *> notificationMethodNames[] = {
    {types::NM_EMAIL, "NM_EMAIL"},
    {types::NM_SMS, "NM_SMS"},
    {types::NM_UNKNOWN, "NM_UNKNOWN"},
};

/// The enumerator of the first pair whose name equals the word byte for byte.
template <typename T, std::size_t N>
T getValueItem(const std::pair<T, const char *> (&table)[N], const std::string &word)
{
    for (const auto &item : table)
        if (word == item.second)
            return item.first;
    KVBASE_THROW(ArgumentException, "Unknown string: " << word);
}

template <typename T, std::size_t N>
std::istream &readValueItem(std::istream &is, const std::pair<T, const char *> (&table)[N],
                            T &value)
{
    std::string word;
    is >> word;
    // The assignment comes after the lookup, so a refused word leaves the caller's value
    // unchanged.
    value = getValueItem(table, word);
    return is;
}

} // namespace

std::istream &operator>>(std::istream &is, Type &type)
{
    return readValueItem(is, typeNames, type);
}

std::istream &operator>>(std::istream &is, types::NotificationMethod &method)
{
    return readValueItem(is, notificationMethodNames, method);
}

Type typeFromString(const std::string &text)
{
    std::istringstream is(text);
    Type type = T_UNKNOWN;
    is >> type;
    return type;
}

} // namespace kvbase
