#pragma once
// A dotted version of up to four numbers, ordered part by part.
#include "common/Exception.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>

namespace common {

class Version {
public:
    /// Parses "%u.%u.%u.%u"; parts not given are 0, anything after the last number is ignored.
    explicit Version(const std::string &text)
    {
        unsigned int parts[4] = {0, 0, 0, 0};
        if (std::sscanf(text.c_str(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]) < 1)
            COMMON_THROW(VersionException, "Not supported version format: " << text);
        first = parts[0];
        second = parts[1];
        third = parts[2];
        fourth = parts[3];
    }

    /// Whether the text starts with a number, that is whether it makes a Version.
    static bool isValid(const std::string &text)
    {
        unsigned int part = 0;
        return std::sscanf(text.c_str(), "%u", &part) == 1;
    }

    bool operator<(const Version &other) const
    {
        return std::tie(first, second, third, fourth) <
               std::tie(other.first, other.second, other.third, other.fourth);
    }
    bool operator==(const Version &other) const
    {
        return std::tie(first, second, third, fourth) ==
               std::tie(other.first, other.second, other.third, other.fourth);
    }

    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::uint32_t third = 0;
    std::uint32_t fourth = 0;
};

} // namespace common
