#pragma once
// Name tables: constant arrays of (enumerator, name) pairs by which enumerations are
// written and read as text.
#include "common/Exception.h"

#include <cstring>
#include <istream>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>

namespace common::helpers {

template <typename T>
const char *getNameItem(const std::pair<T, const char *> *first,
                        const std::pair<T, const char *> *last, T value)
{
    for (auto *it = first; it != last; ++it)
        if (it->first == value)
            return it->second;
    COMMON_THROW(common::OutOfRangeException,
                 "Unknown item: " << static_cast<long long>(
                     static_cast<std::underlying_type_t<T>>(value)));
}

template <typename T>
T getValueItem(const std::pair<T, const char *> *first, const std::pair<T, const char *> *last,
               const char *name)
{
    for (auto *it = first; it != last; ++it)
        if (std::strcmp(it->second, name) == 0)
            return it->first;
    COMMON_THROW(common::OutOfRangeException, "Unknown string: " << name);
}

/// Writes the name of value from the table.
template <typename T, std::size_t N>
std::ostream &writeNameItem(std::ostream &os, const std::pair<T, const char *> (&table)[N], T value)
{
    return os << getNameItem(table, table + N, value);
}

/// Reads one whitespace-delimited word and converts it by the table.
template <typename T, std::size_t N>
std::istream &readNameItem(std::istream &is, const std::pair<T, const char *> (&table)[N], T &value)
{
    std::string word;
    is >> word;
    value = getValueItem(table, table + N, word.c_str());
    return is;
}

} // namespace common::helpers
