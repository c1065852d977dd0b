/*
 * Turns one describe expression, a name and a JSON object, into VariableInfo. parse splits the
 * expression, reads the JSON under a nesting limit, takes the mandatory group, type, rd and wr and
 * the optional min, max, default and flags, and turns any failure into a DescribeParserException
 * whose quoted text is cut.
 */
#include "kvprotocol/parsers/DescribeParser.h"

#include "common/helpers/OutsideText.h"
#include "kvbase/Json.h"
#include "kvbase/LexicalCastHelpers.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstdint>

namespace kvprotocol::parsers {

namespace {

using Tree = boost::property_tree::ptree;

/// How much of an inner error's text a refusal quotes: its location and words, and a value it
/// quotes cut.
constexpr std::size_t innerTextLength = 5 * common::helpers::shownTextLength;

// A key that is missing or does not convert to T is reported alike, quoting the received JSON
// shortened.
template <typename T>
T mandatory(const Tree &tree, const char *key, const std::string &json)
{
    if (const auto value = tree.get_optional<T>(key))
        return *value;
    COMMON_THROW(DescribeParserException, "unable to find mandatory item: "
                                              << key << " in received describe string: "
                                              << common::helpers::shownText(json));
}

// The stream reading of an unsigned number wraps a negative one around; that is no unsigned
// number.
boost::optional<std::uint32_t> unsignedNumber(const Tree &tree, const char *key)
{
    // Example: "-1" is refused here and "7" goes on to the numeric read; a missing value gives
    // none.
    const auto text = tree.get_optional<std::string>(key);
    if (!text || text->find('-') != std::string::npos)
        return boost::none;
    return tree.get_optional<std::uint32_t>(key);
}

} // namespace

DescribeParser::DescribeParser(const Expression &expression)
    : expression(expression)
{
}

kvbase::VariableInfo DescribeParser::parse() const
{
    kvbase::VariableInfo info("", kvbase::T_UNKNOWN, true, true, true, true, boost::none,
                              boost::none, boost::none, "", false, 0);
    try {
        std::string json;
        Expression::getExpressionComponents(expression.toString(), info.name, json);
        // An expression with no r-value is refused before any JSON is read.
        if (json.empty())
            COMMON_THROW(DescribeParserException,
                         "r-value expression is empty (l-value: " << common::helpers::shownText(info.name) << ")");
        const Tree tree = kvbase::readJson(json, maxJsonNesting);

        info.group = mandatory<std::string>(tree, "group", json);
        // type is read first because min, max and default are converted according to it.
        info.type = kvbase::typeFromString(mandatory<std::string>(tree, "type", json));
        // Any nonzero rd or wr counts as true.
        info.externalReadable = mandatory<std::int32_t>(tree, "rd", json) != 0;
        info.externalWritable = mandatory<std::int32_t>(tree, "wr", json) != 0;
        const std::pair<const char *, kvbase::OptionalVariantValue *> values[] = {
            {"min", &info.minValue}, {"max", &info.maxValue}, {"default", &info.defaultValue}};
        // Absent keys leave their optional empty; present ones are converted for info.type.
        for (const auto &[key, value] : values)
            if (const auto text = tree.get_optional<std::string>(key))
                *value = kvbase::getVariantFromString(info.type, *text);
        info.readable = info.externalReadable;
        info.writable = info.externalWritable;
        // A missing, negative or unreadable flags value gives 0, not an error.
        info.flags = unsignedNumber(tree, "flags").value_or(0);
    } catch (const common::Exception &e) {
        // What the inner error quotes comes from the server: it is cut, its words kept.
        COMMON_THROW(DescribeParserException, "caught error: " << common::helpers::shownText(e.what(), innerTextLength));
    } catch (const boost::exception &e) {
        // Boost's diagnostic text is used so the information attached to the error is kept.
        COMMON_THROW(DescribeParserException,
                     "caught error: " << common::helpers::shownText(boost::diagnostic_information(e, true),
                                                                    innerTextLength));
    } catch (const std::exception &e) {
        COMMON_THROW(DescribeParserException, "caught error: " << common::helpers::shownText(e.what(), innerTextLength));
    } catch (...) {
        // Nothing is known about such an error, so nothing is quoted.
        COMMON_THROW(DescribeParserException, "caught unknown error");
    }
    return info;
}

} // namespace kvprotocol::parsers
