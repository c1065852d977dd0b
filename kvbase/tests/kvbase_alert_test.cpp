/*
 * Tests Alert construction from JSON: the default value, reading each item, naming the first
 * missing item, and refusing unknown method names. It also checks that the reader's errors pass
 * through for non-JSON text and that the nesting limit applies before the reader recurses. Error
 * texts are checked through throwsKvbaseError, which also compares the source path in the text.
 */
#include "KvbaseErrorCheck.h"
#include "kvbase/types/Alert.h"

#include <boost/property_tree/json_parser.hpp>
#include <gtest/gtest.h>

#include <string>

namespace {

using kvbase::types::Alert;
using namespace kvbase::testing;
// The path the build writes for __FILE__ at Alert's throw sites; it must match exactly.
constexpr const char *alertFile = "kvbase/src/types/Alert.cpp";

TEST(KvbaseAlert, DefaultIsUnknownMethodWithLowestPriority)
{
    const Alert alert;
    EXPECT_EQ(alert.nm, kvbase::types::NM_UNKNOWN);
    EXPECT_EQ(alert.rcp, "");
    EXPECT_EQ(alert.txt, "");
    EXPECT_EQ(alert.uuid, "");
    // The default priority is the largest 32-bit unsigned value.
    EXPECT_EQ(alert.prio, 4294967295u);
}

TEST(KvbaseAlert, ReadsEveryItem)
{
    struct Case {
        const char *json;
        kvbase::types::NotificationMethod nm;
        const char *rcp;
        const char *txt;
        const char *uuid;
        std::uint32_t prio;
    };
    const Case cases[] = {
        {R"({"nm":"NM_EMAIL","rcp":"ops@example.org","txt":"Boiler \"hot\"\n","uuid":"a-1","prio":0})",
         kvbase::types::NM_EMAIL, "ops@example.org", "Boiler \"hot\"\n", "a-1", 0},
        // Keys in any order; extra keys and nested values ignored; the first word of "nm".
        {R"({"prio":"4294967295","uuid":"","extra":{"nm":"NM_EMAIL"},"txt":"","rcp":"","nm":" NM_SMS x"})",
         kvbase::types::NM_SMS, "", "", "", 4294967295u},
        // Priorities read as the property tree reads numbers: trailing blanks are allowed.
        {"{ \"nm\" : \"NM_UNKNOWN\", \"rcp\" : \"r\", \"txt\" : \"t\", \"uuid\" : \"u\", \"prio\" : \"12 \" }",
         kvbase::types::NM_UNKNOWN, "r", "t", "u", 12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const Alert alert(c.json);
        EXPECT_EQ(alert.nm, c.nm);
        EXPECT_EQ(alert.rcp, c.rcp);
        EXPECT_EQ(alert.txt, c.txt);
        EXPECT_EQ(alert.uuid, c.uuid);
        EXPECT_EQ(alert.prio, c.prio);
    }
}

TEST(KvbaseAlert, FirstMissingItemIsNamed)
{
    struct Case {
        const char *json;
        const char *missing;
    };
    // Texts without top-level keys, and a complete alert nested one level down, all report nm, the
    // first key looked up. A prio that does not read as an unsigned 32-bit integer counts as
    // missing, as 4294967296, one past the range, shows.
    const Case cases[] = {
        {R"({})", "nm"},
        {R"([])", "nm"},
        {R"("text")", "nm"},
        {R"({"rcp":"r","txt":"t","uuid":"u","prio":1})", "nm"},
        {R"({"x":{"nm":"NM_SMS","rcp":"r","txt":"t","uuid":"u","prio":1}})", "nm"},
        {R"({"nm":"NM_SMS","txt":"t","uuid":"u","prio":1})", "rcp"},
        {"{\n  \"nm\": \"NM_SMS\"\n}\n", "rcp"},
        {R"({"nm":"NM_SMS","rcp":"r","uuid":"u","prio":1})", "txt"},
        {R"({"nm":"NM_SMS","rcp":"r","txt":"t"})", "uuid"},
        {R"({"nm":"NM_SMS","rcp":"r","txt":"t","uuid":"u"})", "prio"},
        {R"({"nm":"NM_SMS","rcp":"r","txt":"t","uuid":"u","prio":"12x"})", "prio"},
        {R"({"nm":"NM_SMS","rcp":"r","txt":"t","uuid":"u","prio":"4294967296"})", "prio"},
        {R"({"nm":"NM_SMS","rcp":"r","txt":"t","uuid":"u","prio":""})", "prio"},
        {R"({"nm":"NM_SMS","rcp":"r","txt":"t","uuid":"u","prio":1.5})", "prio"},
        {R"({"nm":"NM_SMS","rcp":"r","txt":"t","uuid":"u","prio":{"a":"1"}})", "prio"},
        // A missing key is reported before an unknown method name is looked at.
        {R"({"nm":"sms","rcp":"r","txt":"t"})", "uuid"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_TRUE(throwsKvbaseError([&] { Alert alert(c.json); },
                                      typeid(kvbase::TypeMarshallingException), alertFile,
                                      std::string("unable to find mandatory item: ") + c.missing +
                                          " in string describing Alert variable: " + c.json));
    }
}

TEST(KvbaseAlert, UnknownMethodNameIsRefused)
{
    // An object as nm has empty text, so the refused word is empty.
    const std::pair<const char *, const char *> cases[] = {
        {R"({"nm":"email","rcp":"r","txt":"t","uuid":"u","prio":1})", "Unknown string: email"},
        {R"({"nm":"","rcp":"r","txt":"t","uuid":"u","prio":1})", "Unknown string: "},
        {R"({"nm":{"a":"b"},"rcp":"r","txt":"t","uuid":"u","prio":1})", "Unknown string: "},
    };
    for (const auto &[json, message] : cases) {
        SCOPED_TRACE(json);
        EXPECT_TRUE(throwsKvbaseError([&] { Alert alert(json); },
                                      typeid(kvbase::ArgumentException),
                                      "kvbase/src/LexicalCastHelpers.cpp", message));
    }
}

TEST(KvbaseAlert, TextThatIsNotJsonRaisesTheReadersError)
{
    // "{}}" passes the nesting count, since an unmatched closer never lowers the depth below zero,
    // and then fails in the reader.
    for (const char *json : {"", "{", "nm=NM_SMS", R"({"nm":"NM_SMS",})", "{}}"}) {
        SCOPED_TRACE(json);
        EXPECT_THROW(Alert alert(json), boost::property_tree::json_parser_error);
    }
}

/// A valid alert whose "txt" is followed by an item nesting `depth` levels in all.
std::string alertNesting(unsigned depth, const std::string &txt = "t")
{
    // Example: depth 3 gives inner 2, so "deep" is [[1]], and the alert object plus two arrays
    // make three levels.
    const unsigned inner = depth - 1;  // the alert object itself is the first level
    return R"({"nm":"NM_SMS","rcp":"r","txt":")" + txt + R"(","uuid":"u","prio":1,"deep":)" +
           std::string(inner, '[') + "1" + std::string(inner, ']') + "}";
}

TEST(KvbaseAlert, NestingIsBoundedBeforeTheReaderRecurses)
{
    // Exactly the limit is read; one level more is refused by the nesting count.
    EXPECT_EQ(Alert(alertNesting(Alert::maxJsonNesting)).prio, 1u);
    EXPECT_THROW(Alert alert(alertNesting(Alert::maxJsonNesting + 1)),
                 boost::property_tree::json_parser_error);

    // Far deeper than any stack: refused, not a crash.
    const std::string bomb = std::string(1000000, '[') + std::string(1000000, ']');
    // The count throws on reaching one level past the limit, before read_json sees the text.
    EXPECT_THROW(Alert alert(bomb), boost::property_tree::json_parser_error);
    // Leading closers do not lower the depth below zero, so they cannot make room for more
    // openers.
    EXPECT_THROW(Alert alert("]]]]]]" + bomb), boost::property_tree::json_parser_error);

    // Brackets inside strings, escaped quotes included, are text and do not nest.
    const std::string brackets = std::string(100, '[') + R"(\"{{{{{{{{{{{{{{{{{{{{\\)";
    // In the JSON the quote is escaped and the final backslash is an escaped backslash, so the
    // string ends at the quote that alertNesting adds. The brackets and braces inside count as
    // text.
    const Alert alert(alertNesting(2, brackets));
    EXPECT_EQ(alert.txt, std::string(100, '[') + "\"{{{{{{{{{{{{{{{{{{{{\\");
}

} // namespace
