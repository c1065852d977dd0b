/*
 * Reads an Alert from a JSON object after the nesting check in readJson. The top-level keys nm,
 * rcp, txt and uuid must all be present, and then prio must read as an unsigned 32-bit number. The
 * first key that fails is named in a TypeMarshallingException. Only then is the method name
 * parsed, so an unknown name is reported after the keys.
 */
#include "kvbase/types/Alert.h"

#include "Throw.h"
#include "kvbase/Json.h"
#include "kvbase/LexicalCastHelpers.h"

#include <boost/optional.hpp>
#include <boost/property_tree/ptree.hpp>

#include <iterator>
#include <sstream>

namespace kvbase::types {

Alert::Alert(const std::string &json)
{
    const boost::property_tree::ptree tree = readJson(json, maxJsonNesting);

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
    // A prio that is not a whole number in range, such as "12x" or 1.5, counts as missing.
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
