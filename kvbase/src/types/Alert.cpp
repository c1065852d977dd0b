#include "kvbase/types/Alert.h"

#include "Throw.h"
#include "kvbase/LexicalCastHelpers.h"

#include <boost/optional.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <iterator>
#include <sstream>

namespace kvbase::types {
namespace {

/// Refuses, as the JSON reader refuses a text, one whose objects and arrays nest deeper than
/// the limit: the reader recurses per level and would exhaust the stack. Brackets inside
/// strings do not count. Where the text stops being JSON the reader fails anyway, so this
/// count never falls below the reader's depth.
void checkJsonNesting(const std::string &json)
{
    unsigned depth = 0;
    unsigned long line = 1;
    bool inString = false;
    bool escaped = false;
    for (const char c : json) {
        if (c == '\n')
            ++line;
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > Alert::maxJsonNesting)
                throw boost::property_tree::json_parser_error(
                    "nesting deeper than " + std::to_string(Alert::maxJsonNesting) + " levels",
                    std::string(), line);
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
}

} // namespace

Alert::Alert(const std::string &json)
{
    checkJsonNesting(json);
    std::istringstream input(json);
    boost::property_tree::ptree tree;
    boost::property_tree::read_json(input, tree);

    // The items are mandatory and looked up in this order; the first missing one is named.
    static const char *const textKeys[] = {"nm", "rcp", "txt", "uuid"};
    std::string texts[std::size(textKeys)];
    boost::optional<std::uint32_t> priority;
    const char *missing = nullptr;
    for (std::size_t i = 0; i < std::size(textKeys) && !missing; ++i) {
        if (auto text = tree.get_optional<std::string>(textKeys[i]))
            texts[i] = std::move(*text);
        else
            missing = textKeys[i];
    }
    if (!missing && !(priority = tree.get_optional<std::uint32_t>("prio")))
        missing = "prio";
    if (missing)
        KVBASE_THROW(TypeMarshallingException, "unable to find mandatory item: "
                                                   << missing
                                                   << " in string describing Alert variable: "
                                                   << json);

    std::istringstream method(texts[0]);
    method >> nm;
    rcp = std::move(texts[1]);
    txt = std::move(texts[2]);
    uuid = std::move(texts[3]);
    prio = *priority;
}

} // namespace kvbase::types
