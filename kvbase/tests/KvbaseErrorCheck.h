#pragma once
// Checks a thrown value-model error: its exact class and the whole text
//   "[" line "]: " source file " " function " " message
#include "kvbase/Exception.h"

#include <boost/algorithm/string/predicate.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <typeinfo>

namespace kvbase::testing {

inline ::testing::AssertionResult throwsKvbaseError(const std::function<void()> &action,
                                                    const std::type_info &type,
                                                    const std::string &file,
                                                    const std::string &message)
{
    try {
        action();
    } catch (const kvbase::Exception &e) {
        if (typeid(e) != type)
            return ::testing::AssertionFailure() << "threw " << typeid(e).name() << " instead of "
                                                 << type.name() << ": " << e.what();
        const std::string text = e.what();
        // "[" line "]: " file " " function " " message; the message may span lines.
        static const std::regex prefix(R"(^\[[0-9]+\]: (\S+) [\s\S]+$)");
        std::smatch match;
        if (!std::regex_match(text, match, prefix) || match[1] != file ||
            !boost::algorithm::ends_with(text, " " + message))
            return ::testing::AssertionFailure() << "text \"" << text << "\" is not [line]: "
                                                 << file << " <function> " << message;
        return ::testing::AssertionSuccess();
    } catch (const std::exception &e) {
        return ::testing::AssertionFailure() << "threw a foreign exception: " << e.what();
    }
    return ::testing::AssertionFailure() << "nothing thrown, expected: " << message;
}

/// The whole text of the value-model error that the action throws.
inline std::string kvbaseErrorText(const std::function<void()> &action)
{
    try {
        action();
    } catch (const kvbase::Exception &e) {
        return e.what();
    }
    return "<nothing thrown>";
}

/// True when the whole text matches the pattern; prints the text otherwise.
inline ::testing::AssertionResult textMatches(const std::string &text, const std::string &pattern)
{
    if (std::regex_match(text, std::regex(pattern)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" does not match " << pattern;
}

} // namespace kvbase::testing
