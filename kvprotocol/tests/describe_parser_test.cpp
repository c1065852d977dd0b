/*
 * Checks DescribeParser, which reads one "name={JSON}" expression into a kvbase::VariableInfo.
 * Parsed results are flattened to one line by the render helpers and compared with expected
 * strings. Refusals are caught as DescribeParserException, whose text is "caught error: " followed
 * by the cause. That cause is checked exactly for protocol and missing-item errors, and by
 * fragment for errors from the JSON reader and the value model. The last test pins the nesting
 * limit from the allowed side.
 */
#include "kvprotocol/Message.h"
#include "kvprotocol/parsers/DescribeParser.h"

#include "ExceptionText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kvprotocol::Expression;
using kvprotocol::parsers::DescribeParser;
using kvprotocol::parsers::DescribeParserException;

std::string render(const kvbase::OptionalVariantValue &value)
{
    // An absent value prints "-". Otherwise the variant's index comes first, then strings as they
    // are and other kinds through getVariantAsDigit, so a max of "0xFF" prints "3:255".
    if (!value)
        return "-";
    std::ostringstream os;
    os << value->which() << ":";
    if (const auto *text = boost::get<std::string>(&*value))
        os << *text;
    else
        os << kvbase::getVariantAsDigit(*value);
    return os.str();
}

// A description as one line: name, group, type, rd/wr as given and as used, min, max, default
// (each as kind:value, or "-"), extra flag and flags.
std::string render(const kvbase::VariableInfo &info)
{
    std::ostringstream os;
    // rd and wr print two digits each, externalReadable then readable, so a sent "rd":1 prints
    // rd11; the type prints as its number.
    os << info.name << " " << info.group << " " << info.type << " rd" << info.externalReadable << info.readable
       << " wr" << info.externalWritable << info.writable << " " << render(info.minValue) << " "
       << render(info.maxValue) << " " << render(info.defaultValue) << " x" << info.extraFlag << " f"
       << info.flags;
    return os.str();
}

std::string parsed(const std::string &raw)
{
    return render(DescribeParser(Expression(raw)).parse());
}

TEST(DescribeParser, ReadsDescriptions)
{
    const std::string base = R"(v={"group":"g","type":"T_INT","rd":1,"wr":0)";
    // min may come as a string or a number. Flags that are not a non-negative number read as 0,
    // though blanks around one are allowed, up to 4294967295. Any nonzero rd counts as 1, and the
    // padded string " 1 " is read. Keys may come in any order, unknown keys with nested values are
    // skipped, and an empty group is kept.
    const std::pair<std::string, std::string> cases[] = {
        {base + "}", "v g 0 rd11 wr00 - - - x0 f0"},
        {base + R"(,"min":"-5","max":10,"default":"0"})", "v g 0 rd11 wr00 0:-5 0:10 0:0 x0 f0"},
        // Taken as sent: an externally readable parameter variable.
        {base + R"(,"flags":3})", "v g 0 rd11 wr00 - - - x0 f3"},
        {base + R"(,"flags":"x"})", "v g 0 rd11 wr00 - - - x0 f0"},
        {base + R"(,"flags":"-1"})", "v g 0 rd11 wr00 - - - x0 f0"},
        {base + R"(,"flags":" 4294967295 "})", "v g 0 rd11 wr00 - - - x0 f4294967295"},
        {R"(v={"group":"g","type":"T_INT","rd":-1,"wr":" 1 "})", "v g 0 rd11 wr11 - - - x0 f0"},
        {R"(a.b={"wr":"0","rd":"0","type":"T_ULONGLONGHEX","group":"","max":"0xFF","other":[1,{"x":2}]})",
         "a.b  5 rd00 wr00 - 3:255 - x0 f0"},
        {R"(s={"group":"g","type":"T_STRING","rd":1,"wr":1,"default":"a b"})", "s g 6 rd11 wr11 - - 4:a b x0 f0"},
        {R"(u={"group":"g","type":"T_UNKNOWN","rd":1,"wr":1})", "u g 8 rd11 wr11 - - - x0 f0"},
    };
    for (const auto &[raw, expected] : cases)
        EXPECT_EQ(parsed(raw), expected) << raw;
}

// An expression read from a reply, with the escapes of the protocol text in its JSON.
TEST(DescribeParser, ReadsExpressionsOfAReply)
{
    std::vector<kvprotocol::Command> commands;
    kvprotocol::Message(
        R"x(describe_resp(v={"group":"a\;b\)","type":"T_STRING","rd":1,"wr":1,"default":"x\=y\\"};w={"group":"h","type":"T_UINT","rd":0,"wr":1};);)x")
        .getCommands(commands);
    ASSERT_EQ(commands.size(), 1u);
    std::vector<Expression> expressions;
    commands[0].getExpressions(expressions);
    ASSERT_EQ(expressions.size(), 2u);
    EXPECT_EQ(render(DescribeParser(expressions[0]).parse()), "v a;b) 6 rd11 wr11 - - 4:x=y\\ x0 f0");
    EXPECT_EQ(render(DescribeParser(expressions[1]).parse()), "w h 1 rd00 wr11 - - - x0 f0");
}

// The message of a refusal is "caught error: " and the text of its cause, whose own location
// prefix comes first when the cause is a protocol error.
TEST(DescribeParser, RefusesWithTheCauseInTheText)
{
    const std::string missing = "unable to find mandatory item: ";
    struct Case {
        std::string raw;
        std::string inner;  // the cause's message, after its own location prefix
    };
    // A value without '=', or with nothing after it, is an empty r-value. An rd given as a string
    // or a boolean is reported missing, just like an absent key.
    const Case cases[] = {
        {"v", "r-value expression is empty (l-value: v)"},
        {"v=", "r-value expression is empty (l-value: v)"},
        {"=x", "unable to parse l-value of kv-expression"},
        {R"(v={"rd":1})", missing + R"(group in received describe string: {"rd":1})"},
        {R"(v={"group":"g","rd":1,"wr":1})", missing + R"(type in received describe string: {"group":"g","rd":1,"wr":1})"},
        {R"(v={"group":"g","type":"T_INT","rd":"yes","wr":1})",
         missing + R"(rd in received describe string: {"group":"g","type":"T_INT","rd":"yes","wr":1})"},
        {R"(v={"group":"g","type":"T_INT","rd":true,"wr":1})",
         missing + R"(rd in received describe string: {"group":"g","type":"T_INT","rd":true,"wr":1})"},
        {R"(v={"group":"g","type":"T_INT","rd":1})", missing + R"(wr in received describe string: {"group":"g","type":"T_INT","rd":1})"},
    };
    for (const auto &c : cases) {
        const std::string message =
            kvtest::thrownMessage<DescribeParserException>([&] { DescribeParser(Expression(c.raw)).parse(); });
        ASSERT_EQ(message.rfind("caught error: ", 0), 0u) << message;
        // Past the 14 characters of "caught error: " comes the cause's own location prefix;
        // wrapping the rest in a runtime_error lets messageOf strip it. The ASSERT above stops any
        // case whose text lacks that lead, where this cut would be meaningless.
        EXPECT_EQ(kvtest::messageOf(std::runtime_error(message.substr(14))), c.inner) << c.raw;
    }
}

TEST(DescribeParser, RefusesWhatTheValueModelRefuses)
{
    // These causes come from the JSON reader or the value model, so only a fragment of their text
    // is checked. 17 brackets is one past the limit of 16, and a million unclosed braces are
    // refused with the same text.
    const std::pair<std::string, std::string> cases[] = {
        {"v=abc", "Dynamic exception type: boost::wrapexcept<boost::property_tree::json_parser::json_parser_error>"},
        {R"(v={"group":"g","type":"T_FOO","rd":1,"wr":1})", "Unknown string: T_FOO"},
        {R"(v={"group":"g","type":"T_INT","rd":1,"wr":1,"max":"ten"})", "ten"},
        {R"(v={"group":"g","type":"T_ALERT","rd":1,"wr":1,"default":"{}"})", "nm"},
        {"v=" + std::string(17, '[') + std::string(17, ']'), "nesting deeper than 16 levels"},
        {"v=" + std::string(1000000, '{'), "nesting deeper than 16 levels"},
    };
    for (const auto &[raw, part] : cases) {
        const std::string message =
            kvtest::thrownMessage<DescribeParserException>([&] { DescribeParser(Expression(raw)).parse(); });
        // Failure output is capped at 200 characters so that a long message cannot flood the log.
        EXPECT_EQ(message.rfind("caught error: ", 0), 0u) << message.substr(0, 200);
        EXPECT_NE(message.find(part), std::string::npos) << message.substr(0, 200);
    }
}

TEST(DescribeParser, NestingUpToTheLimitIsRead)
{
    // maxJsonNesting - 1 arrays inside the outer object make a depth of exactly maxJsonNesting,
    // one level short of the refused case. The unknown key "deep" is then ignored.
    const unsigned inner = DescribeParser::maxJsonNesting - 1;
    const std::string raw = R"(v={"group":"g","type":"T_INT","rd":1,"wr":1,"deep":)" + std::string(inner, '[') + "1" +
                            std::string(inner, ']') + "}";
    EXPECT_EQ(parsed(raw), "v g 0 rd11 wr11 - - - x0 f0");
}

} // namespace
