#pragma once
// One command of a message: a name and a parenthesised list of expressions, each followed by
// ";":  name(e1;e2;)   or   name()   for a command without expressions.
#include "kvprotocol/Expression.h"

#include <string>
#include <vector>

namespace kvprotocol {

class Message;

class Command {
public:
    /// Takes a command text as it was read; the name is the text before its first "(" (the
    /// whole text when there is none). An empty text throws KvCommandCorruptedException.
    explicit Command(const std::string &raw);
    /// Writes the command from its expressions. An empty name throws
    /// KvCommandCorruptedException; an empty expression KvExpressionCorruptedException.
    Command(const std::vector<Expression> &expressions, const std::string &name);

    // Every accessor throws KvCommandCorruptedException "command name empty" for a command
    // without a name.
    std::string getName() const;
    const std::string &name() const;
    void getContent(std::string &content) const;
    /// Replaces expressions by the command's expressions, in order. On a malformed text it
    /// throws KvCommandCorruptedException and keeps the expressions cut before the fault.
    void getExpressions(std::vector<Expression> &expressions) const;

private:
    friend class Message;
    const std::string &checkedContent() const;

    std::string commandName;
    std::string content;
};

} // namespace kvprotocol
