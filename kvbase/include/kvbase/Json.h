#pragma once
// Reading JSON texts that come from the server.
#include <boost/property_tree/ptree.hpp>

#include <string>

namespace kvbase {

/// Reads a JSON text with boost property_tree's JSON reader. A text whose objects and arrays
/// nest deeper than maxNesting is refused first, the way the reader refuses a text that is not
/// JSON (a boost::property_tree::json_parser_error thrown through boost::throw_exception): the
/// reader recurses once per level and would otherwise exhaust the stack.
boost::property_tree::ptree readJson(const std::string &json, unsigned maxNesting);

} // namespace kvbase
