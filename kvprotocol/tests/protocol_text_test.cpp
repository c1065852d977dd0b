/*
 * Checks the text form of Expression, Command and Message: building with escapes, reading back,
 * and refusing malformed text. Helpers turn each result, errors included, into one line, so the
 * EdgeCases table can state both the error and what was read before it. The stale entries placed
 * in output vectors show whether a failing call cleared them. Further tests check that random
 * r-values survive a full message round trip, that a nameless command refuses every accessor, and
 * that copies keep their name and content.
 */
#include "kvprotocol/Command.h"
#include "kvprotocol/Exception.h"
#include "kvprotocol/Expression.h"
#include "kvprotocol/Message.h"

#include "ExceptionText.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using kvprotocol::Command;
using kvprotocol::Expression;
using kvprotocol::Message;

// Each reader below renders what it read as one line, so that a whole table of texts can be
// compared in one place. Expressions render as "l-value|r-value", commands as
// "name[expression,expression]", errors as "<class>: <message>" plus what was read before.

std::string errorLine(const std::exception &e)
{
    // The exception class is named by dynamic_cast. Anything outside these four renders as
    // "other", and messageOf strips the location prefix.
    const char *kind = dynamic_cast<const kvprotocol::KvExpressionCorruptedException *>(&e) ? "expression"
                       : dynamic_cast<const kvprotocol::KvCommandCorruptedException *>(&e) ? "command"
                       : dynamic_cast<const kvprotocol::KvMessageCorruptedException *>(&e) ? "message"
                       : dynamic_cast<const common::BadParameterException *>(&e)           ? "parameter"
                                                                                           : "other";
    return std::string(kind) + ": " + kvtest::messageOf(e);
}

std::string built(const std::string &lvalue, const boost::optional<std::string> &rvalue)
{
    try {
        // boost::none builds an l-value alone, while an empty string builds "lvalue=" with an
        // empty r-value.
        return Expression(lvalue, rvalue).toString();
    } catch (const std::exception &e) {
        return errorLine(e);
    }
}

std::string split(const std::string &raw)
{
    // Both outputs start as "untouched", so an error line shows which one the reader wrote before
    // throwing. For example, "=v" leaves the l-value empty and the r-value untouched.
    std::string lvalue = "untouched";
    std::string rvalue = "untouched";
    try {
        Expression::getExpressionComponents(raw, lvalue, rvalue);
        return lvalue + "|" + rvalue;
    } catch (const std::exception &e) {
        return errorLine(e) + " (l-value '" + lvalue + "', r-value '" + rvalue + "')";
    }
}

std::string rendered(const Command &command)
{
    // The stale entry shows whether getExpressions cleared the vector. A nameless command throws
    // in getName first and still renders "[stale|]", while get(a;;) clears it and keeps the
    // expression read before the error.
    std::vector<Expression> expressions{Expression("stale")};
    std::string name;
    std::string error;
    try {
        name = command.getName();
        command.getExpressions(expressions);
    } catch (const std::exception &e) {
        error = " !" + errorLine(e);
    }
    std::string line = name + "[";
    for (std::size_t i = 0; i < expressions.size(); ++i)
        line += (i ? "," : "") + split(expressions[i].toString());
    return line + "]" + error;
}

std::string readCommand(const std::string &raw)
{
    try {
        // A leading "!" marks a failure during construction, and " !" after the brackets marks a
        // failure in an accessor.
        return rendered(Command(raw));
    } catch (const std::exception &e) {
        return "!" + errorLine(e);
    }
}

std::string readMessage(const std::string &text)
{
    // As above, an empty text fails in the Message constructor and leaves "stale()", while other
    // failures show the commands read before the error.
    std::vector<Command> commands{Command("stale()")};
    std::string error;
    try {
        Message(text).getCommands(commands);
    } catch (const std::exception &e) {
        error = "!" + errorLine(e);
    }
    std::string line;
    for (const auto &command : commands)
        line += rendered(command) + " ";
    return line + error;
}

std::string builtMessage(const std::vector<Command> &commands)
{
    try {
        return Message(commands).toString();
    } catch (const std::exception &e) {
        return errorLine(e);
    }
}

// One table row holds a label for failure output, the call to run and its expected one-line
// result.
struct TextCase {
    const char *what;
    std::function<std::string()> run;
    std::string expected;
};

TEST(ProtocolText, EdgeCases)
{
    // Each case appends the offending character and the closing quote.
    const std::string lvalueError =
        "expression: l-value of kv-expression must contains alpha-numerical characters or '.' or '_' but found: '";
    // Only the first '=' of an r-value is escaped and only the first "\=" unescaped, while every
    // ')' and ';' is escaped. An r-value ending in a backslash is refused when built. When a
    // command is read, such a backslash escapes the following ';', so "set(x=a\;y=1;)" reads as
    // one expression x with r-value "a;y=1". Between commands one ';' is optional, and a blank or
    // a second ';' is refused.
    const TextCase cases[] = {
        // Expressions: building, escaping and reading back.
        {"l-value alone", [] { return built("a.b_c", boost::none); }, "a.b_c"},
        {"empty r-value", [] { return built("a.b_c", std::string()); }, "a.b_c="},
        {"empty r-value read back", [] { return split("a.b_c="); }, "a.b_c|"},
        {"no '=' reads as empty r-value", [] { return split("a.b_c"); }, "a.b_c|"},
        {"blank in l-value", [] { return built("x y", boost::none); }, lvalueError + " '"},
        {"dash in l-value", [] { return built("get-x", std::string("1")); }, lvalueError + "-'"},
        {"byte from 0x80 in l-value", [] { return built("a\x80", boost::none); }, lvalueError + "\x80'"},
        {"empty l-value, no r-value", [] { return built("", boost::none); },
         "expression: raw content is empty"},
        {"empty l-value with r-value", [] { return built("", std::string("v")); }, "=v"},
        {"'=v' refused on reading", [] { return split("=v"); },
         "expression: unable to parse l-value of kv-expression (l-value '', r-value 'untouched')"},
        {"only the first '=' escaped", [] { return built("x", std::string("a=b=c")); }, "x=a\\=b=c"},
        {"... and read back", [] { return split("x=a\\=b=c"); }, "x|a=b=c"},
        {"every ')' and ';' escaped", [] { return built("x", std::string("f(1;2);g)")); },
         "x=f(1\\;2\\)\\;g\\)"},
        {"... and read back", [] { return split("x=f(1\\;2\\)\\;g\\)"); }, "x|f(1;2);g)"},
        {"only the first '\\=' unescaped", [] { return split("x=\\=\\="); }, "x|=\\="},
        {"other backslashes stay", [] { return split("x=a\\b\\"); }, "x|a\\b\\"},
        {"a backslash is copied as it is", [] { return built("x", std::string("a\\;b\\")); },
         "expression: r-value of kv-expression can not end with '\\' (l-value: x)"},
        {"inner backslash kept", [] { return built("x", std::string("a\\;b")); }, "x=a\\\\;b"},
        // Commands.
        {"bare name", [] { return readCommand("describe"); }, "describe[]"},
        {"no expressions", [] { return readCommand("describe()"); }, "describe[]"},
        {"escaped r-value inside a command", [] { return readCommand("set(x=f(1\\;2\\)\\;g\\);y;)"); },
         "set[x|f(1;2);g),y|]"},
        {"open command", [] { return readCommand("get("); }, "get[] !command: parsing error"},
        {"last expression without ';'", [] { return readCommand("get(a;b)"); },
         "get[a|] !command: parsing error"},
        {"empty expression", [] { return readCommand("get(a;;)"); }, "get[a|] !command: parsing error"},
        {"trailing backslash runs into the next expression", [] { return readCommand("set(x=a\\;y=1;)"); },
         "set[x|a;y=1]"},
        {"trailing backslash in the last expression", [] { return readCommand("set(x=a\\;)"); },
         "set[] !command: parsing error"},
        {"text after the last expression", [] { return readCommand("get(a;)x"); },
         "get[a|] !command: parsing error"},
        {"no name", [] { return readCommand("(a;)"); }, "[stale|] !command: command name empty"},
        {"empty raw text", [] { return readCommand(""); },
         "!command: trying to create kv-command without name"},
        // Messages.
        {"two commands without ';'", [] { return readMessage("get(a;)set(b;)"); }, "get[a|] set[b|] "},
        {"bare command then one with expressions", [] { return readMessage("get;set(x=1;)"); },
         "get[] set[x|1] "},
        {"one bare command", [] { return readMessage("get"); }, "get[] "},
        {"escaped r-value inside a message", [] { return readMessage("set(x=f(1\\;2\\)\\;g\\););get(a;);"); },
         "set[x|f(1;2);g)] get[a|] "},
        {"blank between commands", [] { return readMessage("get(a;) set(b;)"); },
         "get[a|] !message: token empty"},
        {"only one ';' is skipped", [] { return readMessage("get(a;);;"); }, "get[a|] !message: token empty"},
        {"no '(' after the name", [] { return readMessage("get-x(a;)"); },
         "!message: not found '(' follow command name"},
        {"no closing ')'", [] { return readMessage("get(a;"); }, "!message: command parsing error"},
        {"empty message text", [] { return readMessage(""); }, "stale[] !parameter: passed empty message"},
        {"message of no commands", [] { return builtMessage({}); }, "parameter: no commands found"},
        {"message of a nameless command", [] { return builtMessage({Command("get()"), Command("(a;)")}); },
         "command: command name empty"},
        {"message of built commands",
         [] {
             // Built text ends each expression and each command with ';', and a command with no
             // expressions still writes "()".
             return builtMessage({Command({Expression("a.b", boost::none), Expression("c", boost::none)}, "get"),
                                  Command({Expression("x", std::string("1"))}, "set")});
         },
         "get(a.b;c;);set(x=1;);"},
        {"command of a built empty expression",
         [] {
             try {
                 // An empty expression is refused when the Expression is made, before the Command
                 // sees it.
                 return Command({Expression("", boost::none)}, "get").getName();
             } catch (const std::exception &e) {
                 return errorLine(e);
             }
         },
         "expression: raw content is empty"},
        {"command without name",
         [] {
             try {
                 // A built command without a name is refused at construction, unlike a read
                 // "(a;)", which fails only on access.
                 return Command({Expression("a", boost::none)}, "").getName();
             } catch (const std::exception &e) {
                 return errorLine(e);
             }
         },
         "command: trying to create kv-command without name"},
        {"command of no expressions", [] { return builtMessage({Command({}, "describe")}); }, "describe();"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.run(), c.expected) << c.what;
}

TEST(ProtocolText, NamelessCommandRefusesEveryAccessor)
{
    // Construction from text succeeds, but each accessor then throws, and getContent leaves its
    // output as it was.
    const Command nameless("(a;)");
    std::string content = "kept";
    std::vector<Expression> expressions;
    const std::function<void()> accessors[] = {
        [&] { nameless.getName(); },
        [&] { nameless.name(); },
        [&] { nameless.getContent(content); },
        [&] { nameless.getExpressions(expressions); },
    };
    for (const auto &access : accessors)
        EXPECT_EQ(kvtest::thrownMessage<kvprotocol::KvCommandCorruptedException>(access), "command name empty");
    EXPECT_EQ(content, "kept");
}

// Any r-value (that does not end with a backslash) comes back unchanged from its expression, a
// command and a message holding it, whatever mix of the special characters it has.
TEST(ProtocolText, EscapedValuesSurviveCommandsAndMessages)
{
    std::mt19937 random(12345);
    // A fixed seed and an alphabet made mostly of the characters the escaping handles; values run
    // from 0 to 11 characters.
    const std::string alphabet = "a=();\\(x";
    for (int round = 0; round < 2000; ++round) {
        std::string value;
        for (auto n = random() % 12; n > 0; --n)
            value += alphabet[random() % alphabet.size()];
        // Expression refuses a trailing backslash, so such a value gets a final 'z'.
        if (!value.empty() && value.back() == '\\')
            value += 'z';
        // A second r-value made only of special characters and a third command with no value check
        // that escaping one expression leaves its neighbours intact.
        const Message message({Command({Expression("v.1", value), Expression("w", std::string("=;)"))}, "set"),
                               Command({Expression("z", boost::none)}, "get")});
        std::vector<Command> commands;
        message.getCommands(commands);
        ASSERT_EQ(commands.size(), 2u) << message.toString();
        std::vector<Expression> expressions;
        commands[0].getExpressions(expressions);
        ASSERT_EQ(expressions.size(), 2u) << message.toString();
        std::string lvalue, rvalue;
        // The read expression is rendered and split again to get its r-value unescaped for
        // comparison.
        Expression::getExpressionComponents(expressions[0].toString(), lvalue, rvalue);
        EXPECT_EQ(lvalue, "v.1");
        EXPECT_EQ(rvalue, value) << message.toString();
        Expression::getExpressionComponents(expressions[1].toString(), lvalue, rvalue);
        EXPECT_EQ(rvalue, "=;)") << message.toString();
        EXPECT_EQ(commands[1].name(), "get");
    }
}

TEST(ProtocolText, CopiesKeepNameAndContent)
{
    const Command original({Expression("a", std::string("1"))}, "set");
    Command copy("get");
    // Copy assignment replaces both the name "get" and the content, and the copy constructor then
    // keeps them.
    copy = original;
    const Command constructed(copy);
    std::string content;
    constructed.getContent(content);
    EXPECT_EQ(constructed.name(), "set");
    // Command content is the name with its parenthesised expressions and no closing ';'; only
    // Message text adds that.
    EXPECT_EQ(content, "set(a=1;)");
}

} // namespace
