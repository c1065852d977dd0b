#include "kvbase/Json.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/throw_exception.hpp>

#include <sstream>

namespace kvbase {
namespace {

/// Refuses a text whose objects and arrays nest deeper than the limit. Brackets inside strings
/// do not count. Where the text stops being JSON the reader fails anyway, so this count never
/// falls below the reader's depth.
void checkJsonNesting(const std::string &json, unsigned maxNesting)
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
            if (++depth > maxNesting)
                boost::throw_exception(boost::property_tree::json_parser_error(
                    "nesting deeper than " + std::to_string(maxNesting) + " levels",
                    std::string(), line));
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
}

} // namespace

boost::property_tree::ptree readJson(const std::string &json, unsigned maxNesting)
{
    checkJsonNesting(json, maxNesting);
    std::istringstream input(json);
    boost::property_tree::ptree tree;
    boost::property_tree::read_json(input, tree);
    return tree;
}

} // namespace kvbase
