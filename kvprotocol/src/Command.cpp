/*
 * Builds kv-commands in two ways: from a received text, where the name is everything before the
 * first "(" (the whole text when there is none), or from expressions joined as "name(e1;e2;)".
 * Every accessor goes through checkedContent, which throws when the name is empty, so an unnamed
 * command never hands out its content, name or expressions.
 */
#include "kvprotocol/Command.h"

#include "kvprotocol/Exception.h"
#include "kvprotocol/MessageReader.h"


namespace kvprotocol {

Command::Command(const std::string &raw)
    : commandName(raw.substr(0, raw.find('(')))
    , content(raw)
{
    // A text that starts with "(" passes this check with an empty name; the accessors throw for it
    // later instead.
    if (raw.empty())
        COMMON_THROW(KvCommandCorruptedException, "trying to create kv-command without name");
}

Command::Command(const std::vector<Expression> &expressions, const std::string &name)
    : commandName(name)
{
    if (name.empty())
        COMMON_THROW(KvCommandCorruptedException, "trying to create kv-command without name");
    // Name, "(" and ")" plus each expression and its ";": for "get" with "a" and "b=1" that is 5 +
    // 2 + 4 = 11, the length of "get(a;b=1;)".
    std::size_t size = name.size() + 2;
    for (const auto &expression : expressions)
        size += expression.raw.size() + 1;
    content.reserve(size);
    content = name;
    content += '(';
    for (const auto &expression : expressions) {
        // checkedRaw throws for an empty expression, and every expression, the last included, is
        // followed by ";".
        content += expression.checkedRaw();
        content += ';';
    }
    content += ')';
}

const std::string &Command::checkedContent() const
{
    if (commandName.empty())
        COMMON_THROW(KvCommandCorruptedException, "command name empty");
    return content;
}

std::string Command::getName() const
{
    return name();
}

const std::string &Command::name() const
{
    // Called only for its check; the result is not needed.
    checkedContent();
    return commandName;
}

void Command::getContent(std::string &text) const
{
    text = checkedContent();
}

void Command::getExpressions(std::vector<Expression> &expressions) const
{
    const std::string &text = checkedContent();
    expressions.clear();
    // The pieces are views into text, so each one is copied into an Expression of its own.
    forEachExpression(text, [&expressions](std::string_view expression) {
        expressions.emplace_back(std::string(expression));
    });
}

} // namespace kvprotocol
