/*
 * Tests the name readers of LexicalCastHelpers: every Type and NotificationMethod name reads as
 * its enumerator, and typeFromString uses only the first word. Unknown words throw
 * ArgumentException naming the word, and a read consumes just one word. The error text carries the
 * source line, file and function.
 */
#include "KvbaseErrorCheck.h"
#include "kvbase/LexicalCastHelpers.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using namespace kvbase::testing;
constexpr const char *lexicalFile = "kvbase/src/LexicalCastHelpers.cpp";

TEST(KvbaseTypeNames, EveryNameReadsAsItsEnumerator)
{
    // The numbers pin the enumerators' values, from T_INT at 0 to T_UNKNOWN at 8.
    const std::pair<const char *, int> names[] = {
        {"T_INT", 0},       {"T_UINT", 1},         {"T_UINTHEX", 2},
        {"T_LONGLONG", 3},  {"T_ULONGLONG", 4},    {"T_ULONGLONGHEX", 5},
        {"T_STRING", 6},    {"T_ALERT", 7},        {"T_UNKNOWN", 8},
    };
    for (const auto &[name, value] : names) {
        SCOPED_TRACE(name);
        kvbase::Type type = kvbase::T_UNKNOWN;
        std::istringstream is(name);
        is >> type;
        EXPECT_EQ(type, value);
        EXPECT_EQ(kvbase::typeFromString(name), value);
    }
}

TEST(KvbaseTypeNames, EveryNotificationMethodNameReads)
{
    using kvbase::operator>>;
    const std::pair<const char *, kvbase::types::NotificationMethod> names[] = {
        {"NM_EMAIL", kvbase::types::NM_EMAIL},
        {"NM_SMS", kvbase::types::NM_SMS},
        {"NM_UNKNOWN", kvbase::types::NM_UNKNOWN},
    };
    for (const auto &[name, value] : names) {
        SCOPED_TRACE(name);
        // Start from another method, so that the read has to change it.
        auto method = value == kvbase::types::NM_EMAIL ? kvbase::types::NM_SMS
                                                       : kvbase::types::NM_EMAIL;
        std::istringstream is(name);
        is >> method;
        EXPECT_EQ(method, value);
    }
}

TEST(KvbaseTypeNames, TypeFromStringTakesTheFirstWordOnly)
{
    struct Case {
        const char *text;
        kvbase::Type expected;
    };
    const Case cases[] = {
        {"T_ULONGLONGHEX", kvbase::T_ULONGLONGHEX},
        {" T_STRING T_INT", kvbase::T_STRING},
        {"\t\nT_ALERT\tjunk", kvbase::T_ALERT},
        {"T_UINT ", kvbase::T_UINT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kvbase::typeFromString(c.text), c.expected);
    }
}

TEST(KvbaseTypeNames, UnknownWordsAreRefusedNamingTheWord)
{
    using kvbase::operator>>;
    struct Case {
        std::string text;
        std::string message;
    };
    // Blanks alone make the stream read fail with an empty word, refused as "Unknown string: ". A
    // method name is not a type name because the two tables are separate.
    const Case cases[] = {
        {"t_int", "Unknown string: t_int"},
        {"", "Unknown string: "},
        {"   ", "Unknown string: "},
        {"T_INTX", "Unknown string: T_INTX"},
        {"T_IN", "Unknown string: T_IN"},
        // Compared as bytes: a NUL ends no name (what() shows the text up to the NUL).
        {std::string("T_INT\0", 6), "Unknown string: T_INT"},
        {"NM_EMAIL", "Unknown string: NM_EMAIL"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(throwsKvbaseError([&] { kvbase::typeFromString(c.text); },
                                      typeid(kvbase::ArgumentException), lexicalFile, c.message));
    }
    // The method reader refuses a type name, and method keeps NM_SMS because the lookup throws
    // before any assignment.
    kvbase::types::NotificationMethod method = kvbase::types::NM_SMS;
    std::istringstream is("T_INT");
    EXPECT_TRUE(throwsKvbaseError([&] { is >> method; }, typeid(kvbase::ArgumentException),
                                  lexicalFile, "Unknown string: T_INT"));
    EXPECT_EQ(method, kvbase::types::NM_SMS);
}

TEST(KvbaseTypeNames, ReadingLeavesTheRestInTheStream)
{
    std::istringstream is("  T_LONGLONG T_STRING\n");
    kvbase::Type first = kvbase::T_UNKNOWN;
    kvbase::Type second = kvbase::T_UNKNOWN;
    is >> first;
    // The word read stops at the blank after it, which stays in the stream.
    EXPECT_EQ(is.peek(), ' ');
    is >> second;
    EXPECT_EQ(first, kvbase::T_LONGLONG);
    EXPECT_EQ(second, kvbase::T_STRING);
    EXPECT_TRUE(is.good());

    std::istringstream last("T_ALERT");
    last >> first;
    EXPECT_EQ(first, kvbase::T_ALERT);
    // A word that ends the text sets eof but not fail.
    EXPECT_TRUE(last.eof());
    EXPECT_FALSE(last.fail());
}

TEST(KvbaseTypeNames, TextCarriesLineFileAndFunctionBeforeTheMessage)
{
    // The function part is the __PRETTY_FUNCTION__ of getValueItem, where the throw sits. So it
    // shows the template with its T = kvbase::Type binding, not the operator.
    EXPECT_TRUE(textMatches(kvbaseErrorText([] { kvbase::typeFromString("nope"); }),
        R"(\[[0-9]+\]: kvbase/src/LexicalCastHelpers\.cpp )"
        R"(T kvbase::\{anonymous\}::getValueItem\(.*\) \[with T = kvbase::Type;.*\] )"
        R"(Unknown string: nope)"));
}

} // namespace
