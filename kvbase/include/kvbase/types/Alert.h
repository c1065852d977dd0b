#pragma once
// An alert value. On the wire it is a JSON object with the keys "nm", "rcp", "txt", "uuid"
// and "prio", all mandatory.
#include <cstdint>
#include <string>

namespace kvbase::types {

enum NotificationMethod {
    NM_EMAIL = 0,
    NM_SMS = 1,
    NM_UNKNOWN = 2,
};

class Alert {
public:
    /// Deepest nesting of objects and arrays that an alert's JSON text may have. The text
    /// comes from the server and the JSON reader recurses once per level.
    static constexpr unsigned maxJsonNesting = 16;

    /// The default alert: unknown method, empty texts, lowest priority.
    Alert() = default;
    /// Reads the alert from its JSON object text. Throws the JSON reader's error for a text
    /// that is not JSON (or nests deeper than maxJsonNesting), TypeMarshallingException for a
    /// missing item and ArgumentException for an unknown "nm" name.
    explicit Alert(const std::string &json);

    NotificationMethod nm = NM_UNKNOWN;
    std::string rcp;  ///< recipient
    std::string txt;  ///< text
    std::string uuid;
    std::uint32_t prio = 0xFFFFFFFFu;  ///< priority
};

} // namespace kvbase::types
