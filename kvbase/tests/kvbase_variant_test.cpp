/*
 * Tests the Variant conversions: the fixed alternative index of each value kind, and
 * getVariantFromString for every type with and without text. It covers its errors for text without
 * digits and for types without an alternative, Alert reading, and getVariantAsDigit for each kind.
 * Error texts are checked by class, source path and message ending.
 */
#include "KvbaseErrorCheck.h"
#include "kvbase/Variant.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using kvbase::OptionalStringValue;
using kvbase::Variant;
using namespace kvbase::testing;
constexpr const char *variantFile = "kvbase/src/Variant.cpp";

// Mirrors the which() order of Variant's alternatives, as the first test checks.
enum Kind { KIND_INT, KIND_UINT, KIND_LONGLONG, KIND_ULONGLONG, KIND_STRING, KIND_ALERT };

TEST(KvbaseVariant, AlternativesHaveTheirFixedKinds)
{
    // A default Variant holds int 0, the first alternative.
    EXPECT_EQ(Variant().which(), KIND_INT);
    EXPECT_EQ(boost::get<int>(Variant()), 0);
    EXPECT_EQ(Variant(0u).which(), KIND_UINT);
    EXPECT_EQ(Variant(0ll).which(), KIND_LONGLONG);
    EXPECT_EQ(Variant(0ull).which(), KIND_ULONGLONG);
    EXPECT_EQ(Variant(std::string()).which(), KIND_STRING);
    EXPECT_EQ(Variant(kvbase::types::Alert()).which(), KIND_ALERT);
}

struct FromString {
    kvbase::Type type;
    OptionalStringValue text;
    Variant expected;
};

void PrintTo(const FromString &c, std::ostream *os)
{
    *os << "type " << c.type << " text " << (c.text ? '"' + *c.text + '"' : "none");
}

class KvbaseVariantFromString : public ::testing::TestWithParam<FromString> {};

// The alternative must match first. Strings are then compared directly and numbers through
// getVariantAsDigit, which is why the rows hold no Alert, whose digit conversion throws.
TEST_P(KvbaseVariantFromString, GivesTheAlternativeOfTheType)
{
    const auto &c = GetParam();
    const Variant value = kvbase::getVariantFromString(c.type, c.text);
    ASSERT_EQ(value.which(), c.expected.which());
    if (value.which() == KIND_STRING)
        EXPECT_EQ(boost::get<std::string>(value), boost::get<std::string>(c.expected));
    else
        EXPECT_EQ(kvbase::getVariantAsDigit(value), kvbase::getVariantAsDigit(c.expected));
}

// "0xFFFFFFFF" as T_INT reads as an unsigned bit pattern and gives -1, and "0x8000000000000000" as
// T_LONGLONG gives LLONG_MIN the same way. The decimal scan stops at the first non-digit, so " 7
// 0x10" gives 7. " 0x10" gives 0 because the prefix must start the text. "-1" as T_UINT gives
// 4294967295, and "1F" as T_UINTHEX reads as decimal 1. An empty string as T_STRING is kept as an
// empty string, not treated as no text.
INSTANTIATE_TEST_SUITE_P(
    Numbers, KvbaseVariantFromString,
    ::testing::Values(
        // No text: the type's alternative holding 0.
        FromString{kvbase::T_INT, boost::none, Variant(0)},
        FromString{kvbase::T_UINT, boost::none, Variant(0u)},
        FromString{kvbase::T_UINTHEX, boost::none, Variant(0u)},
        FromString{kvbase::T_LONGLONG, boost::none, Variant(0ll)},
        FromString{kvbase::T_ULONGLONG, boost::none, Variant(0ull)},
        FromString{kvbase::T_ULONGLONGHEX, boost::none, Variant(0ull)},
        FromString{kvbase::T_STRING, boost::none, Variant(std::string())},
        // Decimal unless the text starts with 0x or 0X, whatever the type's name.
        FromString{kvbase::T_INT, std::string("-42"), Variant(-42)},
        FromString{kvbase::T_INT, std::string("0X1f"), Variant(31)},
        FromString{kvbase::T_INT, std::string("0xFFFFFFFF"), Variant(-1)},
        FromString{kvbase::T_INT, std::string(" 7 0x10"), Variant(7)},
        FromString{kvbase::T_INT, std::string("00x10"), Variant(0)},
        FromString{kvbase::T_INT, std::string(" 0x10"), Variant(0)},
        FromString{kvbase::T_UINT, std::string("-1"), Variant(4294967295u)},
        FromString{kvbase::T_UINT, std::string("0x1F"), Variant(31u)},
        FromString{kvbase::T_UINTHEX, std::string("1F"), Variant(1u)},
        FromString{kvbase::T_UINTHEX, std::string("0x1F"), Variant(31u)},
        FromString{kvbase::T_LONGLONG, std::string(" 42abc"), Variant(42ll)},
        FromString{kvbase::T_LONGLONG, std::string("-9223372036854775808"), Variant(LLONG_MIN)},
        FromString{kvbase::T_LONGLONG, std::string("0x8000000000000000"), Variant(LLONG_MIN)},
        FromString{kvbase::T_ULONGLONG, std::string("18446744073709551615"), Variant(ULLONG_MAX)},
        FromString{kvbase::T_ULONGLONG, std::string("0x100000000"), Variant(4294967296ull)},
        FromString{kvbase::T_ULONGLONGHEX, std::string("0Xffffffffffffffff"), Variant(ULLONG_MAX)},
        FromString{kvbase::T_ULONGLONGHEX, std::string("10"), Variant(10ull)},
        // Strings are taken as they are.
        FromString{kvbase::T_STRING, std::string("0x12"), Variant(std::string("0x12"))},
        FromString{kvbase::T_STRING, std::string(" a;b=c "), Variant(std::string(" a;b=c "))},
        FromString{kvbase::T_STRING, std::string(), Variant(std::string())}));

// Each text fails both scans: "0x" and "0X" have nothing after the prefix, "0xg1" has no hex digit
// after it, and the others have no leading decimal digit. The message quotes the text unchanged,
// even the empty one.
TEST(KvbaseVariant, NumbersWithoutDigitsAreRefusedQuotingTheWholeText)
{
    const kvbase::Type integerTypes[] = {kvbase::T_INT,      kvbase::T_UINT,
                                         kvbase::T_UINTHEX,  kvbase::T_LONGLONG,
                                         kvbase::T_ULONGLONG, kvbase::T_ULONGLONGHEX};
    const char *texts[] = {"0x", "0X", "abc", "", " ", "0xg1", "x1", "ff"};
    for (const auto type : integerTypes)
        for (const char *text : texts) {
            SCOPED_TRACE(std::to_string(type) + " \"" + text + "\"");
            EXPECT_TRUE(throwsKvbaseError(
                [&] { kvbase::getVariantFromString(type, std::string(text)); },
                typeid(kvbase::ValueLexicalCastException), variantFile,
                std::string("casting problem from string: ") + text + " to kvbase::Variant"));
        }
}

TEST(KvbaseVariant, TypesWithoutAlternativeAreRefusedNamingTheNumber)
{
    // 8 is T_UNKNOWN and the others lie beyond it. The type is refused whether or not text is
    // given, since the switch decides before any text is read.
    for (const int number : {8, 9, 255, 100000}) {
        SCOPED_TRACE(number);
        for (const OptionalStringValue &text : {OptionalStringValue(), OptionalStringValue("1")})
            EXPECT_TRUE(throwsKvbaseError(
                [&] { kvbase::getVariantFromString(static_cast<kvbase::Type>(number), text); },
                typeid(kvbase::TypeNotFoundException), variantFile,
                "string to kvbase::Variant conversion problem. unknown type: " +
                    std::to_string(number)));
    }
}

TEST(KvbaseVariant, AlertsAreReadFromTheirJson)
{
    // No text gives a default Alert.
    const auto empty = boost::get<kvbase::types::Alert>(
        kvbase::getVariantFromString(kvbase::T_ALERT, boost::none));
    EXPECT_EQ(empty.nm, kvbase::types::NM_UNKNOWN);
    EXPECT_EQ(empty.prio, 4294967295u);

    const auto alert = boost::get<kvbase::types::Alert>(kvbase::getVariantFromString(
        kvbase::T_ALERT,
        std::string(R"({"nm":"NM_SMS","rcp":"+4812","txt":"hot","uuid":"u1","prio":"3"})")));
    EXPECT_EQ(alert.nm, kvbase::types::NM_SMS);
    EXPECT_EQ(alert.rcp, "+4812");
    EXPECT_EQ(alert.prio, 3u);

    EXPECT_THROW(kvbase::getVariantFromString(kvbase::T_ALERT, std::string(R"({"nm":"NM_SMS"})")),
                 kvbase::TypeMarshallingException);
    // Text that is not JSON fails in the JSON reader, so only a standard exception is expected.
    EXPECT_THROW(kvbase::getVariantFromString(kvbase::T_ALERT, std::string("not json")),
                 std::exception);
}

TEST(KvbaseVariant, DigitOfEveryNumericKind)
{
    // Unsigned long long values above LLONG_MAX wrap, so ULLONG_MAX gives -1 and 2^63 gives
    // LLONG_MIN. Strings take their leading decimal number, so " 12abc" gives 12 and "0x10" gives
    // 0.
    const std::pair<Variant, long long> cases[] = {
        {Variant(-5), -5},
        {Variant(INT_MIN), INT_MIN},
        {Variant(4294967295u), 4294967295ll},
        {Variant(LLONG_MIN), LLONG_MIN},
        {Variant(ULLONG_MAX), -1},
        {Variant(9223372036854775808ull), LLONG_MIN},
        {Variant(std::string("-7")), -7},
        {Variant(std::string(" 12abc")), 12},
        {Variant(std::string("9223372036854775807")), LLONG_MAX},
        {Variant(std::string("0x10")), 0},
    };
    for (const auto &[value, digit] : cases) {
        SCOPED_TRACE(digit);
        EXPECT_EQ(kvbase::getVariantAsDigit(value), digit);
    }
}

TEST(KvbaseVariant, DigitOfTextOrAlertIsRefused)
{
    // Strings without a leading number are quoted; an Alert is named by its demangled type.
    const std::pair<Variant, std::string> cases[] = {
        {Variant(std::string("x")), "kvbase::Variant to digit conversion problem: x"},
        {Variant(std::string("")), "kvbase::Variant to digit conversion problem: "},
        {Variant(kvbase::types::Alert()),
         "kvbase::Variant to digit conversion problem. not supported type type: "
         "kvbase::types::Alert"},
    };
    for (const auto &[value, message] : cases) {
        SCOPED_TRACE(message);
        EXPECT_TRUE(throwsKvbaseError([&] { kvbase::getVariantAsDigit(value); },
                                      typeid(kvbase::TypeNotSupportedException), variantFile,
                                      message));
    }
}

TEST(KvbaseVariant, TextCarriesLineFileAndFunctionBeforeTheMessage)
{
    // "0x" fails the hexadecimal scan, giving the ValueLexicalCastException thrown directly in
    // getVariantFromString, whose signature the pattern expects.
    const auto scan = [] { kvbase::getVariantFromString(kvbase::T_INT, std::string("0x")); };
    EXPECT_TRUE(textMatches(kvbaseErrorText(scan),
        R"(\[[0-9]+\]: kvbase/src/Variant\.cpp )"
        R"(kvbase::Variant kvbase::getVariantFromString\(Type, const OptionalStringValue&\) )"
        R"(casting problem from string: 0x to kvbase::Variant)"));
}

} // namespace
