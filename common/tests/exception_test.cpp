/*
 * Checks that thrown exceptions put a bracketed location before their message, that connection,
 * send and receive failures are caught as the communication base, the common base and
 * std::exception, and that failureReason and withoutLocation give a user line free of that
 * location. It also checks a name table that maps enum values to names and back and throws an
 * out-of-range exception for an entry it lacks. The tests share only the constant colour table.
 */
#include "common/Exception.h"

#include "common/helpers/NameTable.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

enum class Colour { Red = 1, Green = 2 };
// The name table test looks up entries in both directions here; the value 7 it uses is
// deliberately absent.
const std::pair<Colour, const char *> colourNames[] = {{Colour::Red, "Red"}, {Colour::Green, "Green"}};

// A named function, so the location prefix must carry "throwBadParameter()", which the regex below
// looks for.
void throwBadParameter()
{
    COMMON_THROW(common::BadParameterException, "invalid operation type");
}

TEST(Exception, TextStartsWithFileLineAndFunction)
{
    try {
        throwBadParameter();
        FAIL() << "no exception";
    } catch (const common::Exception &e) {
        const std::string text = e.what();
        // Anchored at both ends: "[", a path ending in exception_test.cpp, ":", a line number,
        // ":", the function, then "]: " and exactly the message.
        const std::regex format(R"(^\[.*exception_test\.cpp:\d+:.*throwBadParameter\(\)\]: invalid operation type$)");
        EXPECT_TRUE(std::regex_match(text, format)) << text;
    }
}

TEST(Exception, CommunicationFailuresShareOneBase)
{
    // Runs the thrower three times, once per catch type, so a result of 3 means all three bases
    // catch it.
    const auto catchesAll = [](auto thrower) {
        int caught = 0;
        try { thrower(); } catch (const common::CommunicationException &) { ++caught; }
        try { thrower(); } catch (const common::Exception &) { ++caught; }
        try { thrower(); } catch (const std::exception &) { ++caught; }
        return caught;
    };
    EXPECT_EQ(catchesAll([] { throw common::ConnectionException("c"); }), 3);
    EXPECT_EQ(catchesAll([] { throw common::SendException("s"); }), 3);
    EXPECT_EQ(catchesAll([] { throw common::ReceiveException("r"); }), 3);
}

// A line for the user says what failed without the location, and a communication failure
// says it in the plain words its thrower gave.
TEST(Exception, FailureReasonIsThePlainWordsOrTheTextWithoutItsLocation)
{
    // Falls through to "no exception" when nothing is thrown, which fails each comparison.
    const auto reasonOf = [](auto thrower) {
        try {
            thrower();
        } catch (const std::exception &e) {
            return common::failureReason(e);
        }
        return std::string("no exception");
    };
    // With COMMON_THROW_BECAUSE the first text is the reason and the second the message, and
    // failureReason returns the reason.
    EXPECT_EQ(reasonOf([] { COMMON_THROW_BECAUSE(common::ReceiveException, "the peer closed the connection",
                                                 "h:1 TcpClient::receive() errno: 0"); }),
              "the peer closed the connection");
    EXPECT_EQ(reasonOf([] { COMMON_THROW(common::ConnectionException, "h:1 refused"); }), "h:1 refused");
    EXPECT_EQ(reasonOf([] { throwBadParameter(); }), "invalid operation type");
    // Text that starts with "[" but has no "]: " is returned whole.
    EXPECT_EQ(reasonOf([] { throw std::runtime_error("[no location"); }), "[no location");
    EXPECT_EQ(common::withoutLocation("plain text"), "plain text");
    try {
        COMMON_THROW_BECAUSE(common::SendException, "stopped", "h:1 send stopped");
    } catch (const common::CommunicationException &e) {
        // Here the message is what remains of what() once the location is removed, while reason()
        // holds the other text.
        EXPECT_EQ(common::withoutLocation(e.what()), "h:1 send stopped");
        EXPECT_EQ(e.reason(), "stopped");
    }
}

TEST(NameTable, LooksUpBothWays)
{
    using common::helpers::getNameItem;
    using common::helpers::getValueItem;
    EXPECT_STREQ(getNameItem(std::begin(colourNames), std::end(colourNames), Colour::Green), "Green");
    EXPECT_EQ(getValueItem(std::begin(colourNames), std::end(colourNames), "Red"), Colour::Red);
    // The lookup by name is case-sensitive.
    EXPECT_THROW(getValueItem(std::begin(colourNames), std::end(colourNames), "red"),
                 common::OutOfRangeException);
    try {
        getNameItem(std::begin(colourNames), std::end(colourNames), static_cast<Colour>(7));
        FAIL() << "no exception";
    } catch (const common::OutOfRangeException &e) {
        const std::string text = e.what();
        // The size check comes before substr, which would throw on a shorter text.
        EXPECT_TRUE(text.size() > 18 && text.substr(text.size() - 18) == "]: Unknown item: 7") << text;
    }
}

} // namespace
