/*
 * Converts between text and the Variant value model. getVariantFromString picks the alternative
 * from the Type: int, unsigned int for both unsigned names, long long, unsigned long long for both
 * long names, std::string, or an Alert read from JSON. Numbers go through scanNumber, and a number
 * with no digits throws ValueLexicalCastException quoting the text. getVariantAsDigit goes the
 * other way for the numeric alternatives and for strings that start with a decimal number.
 */
#include "kvbase/Variant.h"

#include "Throw.h"

#include <boost/core/demangle.hpp>

#include <cstdio>
#include <type_traits>

namespace kvbase {
namespace {

/// Reads the text into the alternative T with the decimal format, or with the hexadecimal
/// one after a leading "0x"/"0X". No text gives 0. False when the scan converts nothing.
template <typename T>
bool scanNumber(const OptionalStringValue &text, const char *decimalFormat,
                const char *hexFormat, Variant &value)
{
    if (!text) {
        value = T(0);
        return true;
    }
    const std::string &s = *text;
    // The prefix is tested on the raw text, so " 0x10" and "00x10" take the decimal path and read
    // 0. A HEX type name alone does not select hexadecimal, so "1F" as T_UINTHEX reads 1.
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        // The hexadecimal scan reads an unsigned bit pattern, also for the signed types.
        std::make_unsigned_t<T> bits = 0;
        if (std::sscanf(s.c_str() + 2, hexFormat, &bits) != 1)
            return false;
        // The bit pattern is converted to T: "0xFFFFFFFF" as T_INT gives -1.
        value = static_cast<T>(bits);
        return true;
    }
    T number = 0;
    if (std::sscanf(s.c_str(), decimalFormat, &number) != 1)
        return false;
    value = number;
    return true;
}

} // namespace

Variant getVariantFromString(Type type, const OptionalStringValue &text)
{
    Variant value;
    bool scanned = true;
    switch (type) {
    case T_INT:
        scanned = scanNumber<int>(text, "%d", "%x", value);
        break;
    case T_UINT:
    case T_UINTHEX:
        scanned = scanNumber<unsigned int>(text, "%u", "%x", value);
        break;
    case T_LONGLONG:
        scanned = scanNumber<long long>(text, "%lld", "%llx", value);
        break;
    case T_ULONGLONG:
    case T_ULONGLONGHEX:
        scanned = scanNumber<unsigned long long>(text, "%llu", "%llx", value);
        break;
    case T_STRING:
        value = text.value_or(std::string());
        break;
    case T_ALERT:
        value = text ? types::Alert(*text) : types::Alert();
        break;
    case T_UNKNOWN:
    default:
        KVBASE_THROW(TypeNotFoundException,
                     "string to kvbase::Variant conversion problem. unknown type: "
                         << static_cast<long long>(type));
    }
    // Only the numeric cases can fail here, and only when text is present, so *text is set.
    if (!scanned)
        KVBASE_THROW(ValueLexicalCastException,
                     "casting problem from string: " << *text << " to kvbase::Variant");
    return value;
}

long long getVariantAsDigit(const Variant &value)
{
    if (const auto *number = boost::get<int>(&value))
        return *number;
    if (const auto *number = boost::get<long long>(&value))
        return *number;
    if (const auto *number = boost::get<unsigned int>(&value))
        return *number;
    // Values above LLONG_MAX wrap: ULLONG_MAX gives -1.
    if (const auto *number = boost::get<unsigned long long>(&value))
        return static_cast<long long>(*number);
    if (const auto *text = boost::get<std::string>(&value)) {
        long long number = 0;
        // Decimal only: "0x10" gives 0, and a string with no leading number throws.
        if (std::sscanf(text->c_str(), "%lld", &number) == 1)
            return number;
        KVBASE_THROW(TypeNotSupportedException,
                     "kvbase::Variant to digit conversion problem: " << *text);
    }
    KVBASE_THROW(TypeNotSupportedException,
                 "kvbase::Variant to digit conversion problem. not supported type type: "
                     << boost::core::demangle(value.type().name()));
}

} // namespace kvbase
