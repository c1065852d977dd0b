#pragma once
// The tagged value of a server variable and its conversions.
#include "kvbase/Type.h"
#include "kvbase/types/Alert.h"

#include <boost/optional.hpp>
#include <boost/variant.hpp>

#include <string>

namespace kvbase {

/// The value's kind is the position of the held alternative (Variant::which()):
/// 0 int, 1 unsigned int, 2 long long, 3 unsigned long long, 4 string, 5 alert.
/// A default-constructed Variant holds the int 0.
using Variant = boost::variant<int, unsigned int, long long, unsigned long long, std::string,
                               types::Alert>;

/// A value text as the server sent it; absent when it sent none.
using OptionalStringValue = boost::optional<std::string>;
using OptionalVariantValue = boost::optional<Variant>;

/// The value of the type that the text denotes; without a text, the type's empty value.
/// Integer texts are read as decimal, or as hexadecimal when they start with "0x" or "0X".
/// Throws TypeNotFoundException for T_UNKNOWN and above, ValueLexicalCastException for a
/// text that is not a number, and the alert reader's errors for T_ALERT.
Variant getVariantFromString(Type type, const OptionalStringValue &text);

/// The value as a signed 64-bit integer; a string is read as a decimal number.
/// Throws TypeNotSupportedException for a non-numeric string and for an alert.
long long getVariantAsDigit(const Variant &value);

} // namespace kvbase
