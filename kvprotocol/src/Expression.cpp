/*
 * Converts between an l-value with an optional r-value and the raw "lvalue=rvalue" text of a
 * kv-expression. Writing escapes the r-value so that its ")" and ";" cannot end the expression or
 * the command early, and marks its first "=". Reading splits the raw text at its first "=" and
 * undoes those escapes; splitExpression returns a view into the raw text and copies into the
 * caller's buffer only when there is a backslash to remove.
 */
#include "kvprotocol/Expression.h"

#include "kvprotocol/MessageReader.h"

#include "kvprotocol/Ascii.h"
#include "kvprotocol/Exception.h"

#include "common/helpers/OutsideText.h"

#include <algorithm>

namespace kvprotocol {

namespace {

bool needsEscape(char c)
{
    return c == ')' || c == ';';
}

// The r-value as written: a backslash before its first "=" and before every ")" and ";".
void appendEscaped(std::string &out, const std::string &rvalue)
{
    const auto firstEqual = rvalue.find('=');
    // One extra byte for the first "=" and one per ")" or ";": "a=b;c" reserves 5 + 1 + 1 = 7
    // bytes for "a\=b\;c".
    out.reserve(out.size() + rvalue.size() + (firstEqual != std::string::npos ? 1 : 0) +
                static_cast<std::size_t>(std::count_if(rvalue.begin(), rvalue.end(), needsEscape)));
    for (std::size_t i = 0; i < rvalue.size(); ++i) {
        if (i == firstEqual || needsEscape(rvalue[i]))
            out += '\\';
        out += rvalue[i];
    }
}

// The reverse of appendEscaped, appended to out: the first "\\=" becomes "=", every "\\)" and
// "\\;" loses its backslash. Any other backslash stays.
void appendUnescaped(std::string &out, std::string_view text)
{
    out.reserve(out.size() + text.size());
    bool equalSeen = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash in the last position has nothing to escape and is copied as it is.
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[i + 1];
            // Only the first "\=" is unescaped, matching appendEscaped, which marks only the first
            // "=": "x\=y\=z" becomes "x=y\=z".
            if (needsEscape(next) || (next == '=' && !equalSeen)) {
                equalSeen = equalSeen || next == '=';
                out += next;
                ++i;
                continue;
            }
        }
        out += text[i];
    }
}

/// The l-value of an expression text, and where its r-value starts (npos without "=").
std::string_view lvalueOf(std::string_view raw, std::size_t &rvalueStart)
{
    // The first "=" of the raw text always ends the l-value, so an l-value never contains "=".
    const auto equal = raw.find('=');
    const std::string_view lvalue = raw.substr(0, equal);
    // Throws for an empty text and for one that starts with "=", such as "=5".
    if (lvalue.empty())
        COMMON_THROW(KvExpressionCorruptedException, "unable to parse l-value of kv-expression");
    // npos means there is no r-value at all, which differs from "a=", whose r-value is empty.
    rvalueStart = equal == std::string_view::npos ? equal : equal + 1;
    return lvalue;
}

} // namespace

Expression::Expression(const std::string &raw)
    : raw(raw)
{
}

Expression::Expression(const std::string &lvalue, const boost::optional<std::string> &rvalue)
{
    // Any character outside the l-value set throws and is shown in the message.
    const auto bad = std::find_if_not(lvalue.begin(), lvalue.end(), isLvalueCharacter<char>);
    if (bad != lvalue.end())
        COMMON_THROW(KvExpressionCorruptedException,
                     "l-value of kv-expression must contains alpha-numerical characters or '.' "
                     "or '_' but found: '"
                         << *bad << "'");
    if (!rvalue) {
        raw = lvalue;
        return;
    }
    // Without an escape for the backslash, a trailing one would escape the ";" written after it
    // and the value would run into the next expression.
    if (!rvalue->empty() && rvalue->back() == '\\')
        COMMON_THROW(KvExpressionCorruptedException,
                     "r-value of kv-expression can not end with '\\' (l-value: "
                         << common::helpers::shownText(lvalue) << ")");
    // Room for the l-value, "=" and the unescaped r-value; appendEscaped reserves the escapes on
    // top.
    raw.reserve(lvalue.size() + 1 + rvalue->size());
    raw = lvalue;
    raw += '=';
    appendEscaped(raw, *rvalue);
}

const std::string &Expression::checkedRaw() const
{
    if (raw.empty())
        COMMON_THROW(KvExpressionCorruptedException, "raw content is empty");
    return raw;
}

std::string Expression::toString() const
{
    return checkedRaw();
}

void Expression::getExpressionComponents(const std::string &raw, std::string &lvalue,
                                         std::string &rvalue)
{
    std::size_t start = 0;
    try {
        // On a bad l-value the l-value is cleared before the exception passes on; rvalue keeps
        // what it held.
        lvalue.assign(lvalueOf(raw, start));
    } catch (...) {
        lvalue.clear();
        throw;
    }
    rvalue.clear();
    // Without "=" the r-value stays empty, so "a" and "a=" give the same components.
    if (start != std::string::npos)
        appendUnescaped(rvalue, std::string_view(raw).substr(start));
}

std::string_view splitExpression(std::string_view raw, std::string_view &lvalue, std::string &buffer)
{
    std::size_t start = 0;
    lvalue = lvalueOf(raw, start);
    // No "=" gives an empty view, just as an empty r-value does.
    if (start == std::string_view::npos)
        return {};
    const std::string_view rvalue = raw.substr(start);
    if (rvalue.find('\\') == std::string_view::npos)
        return rvalue;
    buffer.clear();
    appendUnescaped(buffer, rvalue);
    // This view points into buffer and is valid until buffer is changed or destroyed.
    return buffer;
}

} // namespace kvprotocol
