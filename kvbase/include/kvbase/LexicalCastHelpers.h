#pragma once
// Reading the names of the value model's enumerations.
#include "kvbase/Type.h"
#include "kvbase/types/Alert.h"

#include <istream>
#include <string>

namespace kvbase {

/// Reads one whitespace-delimited word (an empty one from an exhausted stream) and stores the
/// enumerator of that exact name; throws ArgumentException "Unknown string: <word>" otherwise.
std::istream &operator>>(std::istream &is, Type &type);
std::istream &operator>>(std::istream &is, types::NotificationMethod &method);

/// The type named by the first word of the text; whatever follows it is ignored.
Type typeFromString(const std::string &text);

} // namespace kvbase
