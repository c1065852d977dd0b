#pragma once
// One expression of a command: an l-value with an optional r-value, written as
//   lvalue            (no r-value)
//   lvalue=rvalue     (the r-value escaped: its first "=" and every ")" and ";" get a "\")
#include <boost/optional.hpp>

#include <string>

namespace kvprotocol {

class Command;

class Expression {
public:
    /// Keeps raw as the expression's text, unchecked (used for expressions read from a command).
    explicit Expression(const std::string &raw);
    /// Checks the l-value (ASCII letters, digits, "_" and ".") and writes the expression; an
    /// r-value ending with a backslash is refused, since the protocol cannot carry it intact.
    /// Throws KvExpressionCorruptedException.
    Expression(const std::string &lvalue, const boost::optional<std::string> &rvalue);

    /// The expression's text; throws KvExpressionCorruptedException when it is empty.
    std::string toString() const;

    /// Splits a text at its first "=" into the l-value and the unescaped r-value (empty when
    /// there is no "="). An empty l-value throws KvExpressionCorruptedException; lvalue is then
    /// empty and rvalue untouched.
    static void getExpressionComponents(const std::string &raw, std::string &lvalue,
                                        std::string &rvalue);

private:
    friend class Command;
    const std::string &checkedRaw() const;

    std::string raw;
};

} // namespace kvprotocol
