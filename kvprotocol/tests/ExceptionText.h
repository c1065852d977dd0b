#pragma once
// Test helpers for exception texts: every text is a location prefix "[file:line:function]: "
// followed by the message.
#include <gtest/gtest.h>

#include <exception>
#include <regex>
#include <string>

namespace kvtest {

/// The message after the location prefix; fails the test when the prefix is missing.
inline std::string messageOf(const std::exception &e)
{
    const std::string text = e.what();
    static const std::regex prefix(R"(^\[[^:\]]+:\d+:.+?\]: )");
    std::smatch match;
    if (!std::regex_search(text, match, prefix)) {
        ADD_FAILURE() << "no location prefix in: " << text;
        return text;
    }
    return match.suffix();
}

/// Runs f and returns the message of the exception E that it throws; fails the test when it
/// throws nothing or something else.
template <typename E, typename F>
std::string thrownMessage(F &&f)
{
    try {
        f();
    } catch (const E &e) {
        return messageOf(e);
    } catch (const std::exception &e) {
        ADD_FAILURE() << "unexpected exception: " << e.what();
        return {};
    }
    ADD_FAILURE() << "no exception";
    return {};
}

} // namespace kvtest
