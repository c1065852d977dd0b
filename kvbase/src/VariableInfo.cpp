/*
 * Builds a variable description and refuses inconsistent ones at construction. For T_UNKNOWN no
 * default, min or max value may be given, and the remaining checks are skipped. For any other
 * type, each given value must hold the variant alternative that getVariantFromString yields for
 * that type. A description with either of the two low flag bits set must also be externally
 * writable but not externally readable.
 */
#include "kvbase/VariableInfo.h"

#include "Throw.h"

namespace kvbase {

VariableInfo::VariableInfo(const std::string &name, Type type, bool readable, bool writable,
                           bool externalReadable, bool externalWritable,
                           const OptionalVariantValue &minValue,
                           const OptionalVariantValue &maxValue,
                           const OptionalVariantValue &defaultValue, const std::string &group,
                           bool extraFlag, VariableInfoFlags flags)
    : name(name), type(type), readable(readable), writable(writable),
      externalReadable(externalReadable), externalWritable(externalWritable),
      defaultValue(defaultValue), minValue(minValue), maxValue(maxValue), group(group),
      extraFlag(extraFlag), flags(flags)
{
    // Checked in the order default, min, max, so with several set the default is the one named.
    if (type == T_UNKNOWN) {
        if (this->defaultValue)
            KVBASE_THROW(BadTypeException, "Initialized default value for type T_UNKNOWN");
        if (this->minValue)
            KVBASE_THROW(BadTypeException, "Initialized min value for type T_UNKNOWN");
        if (this->maxValue)
            KVBASE_THROW(BadTypeException, "Initialized max value for type T_UNKNOWN");
        return;
    }

    // The required alternative index is that of the conversion without text: T_UINTHEX gives
    // unsigned 0, index 1. A Type value beyond T_UNKNOWN throws TypeNotFoundException here.
    const int requiredKind = getVariantFromString(type, boost::none).which();
    const std::pair<const OptionalVariantValue &, const char *> values[] = {
        {this->defaultValue, "default value"},
        {this->minValue, "min value"},
        {this->maxValue, "max value"},
    };
    for (const auto &[value, role] : values)
        if (value && value->which() != requiredKind)
            KVBASE_THROW(BadTypeException, "Variable Variant type discrepancy, required type is "
                                                << requiredKind << ", but " << role
                                                << " is initialized to " << value->which());

    if (flags & 3u) {
        if (this->externalReadable)
            KVBASE_THROW(ArgumentException, "parameter variable can not be external readable");
        if (!this->externalWritable)
            KVBASE_THROW(ArgumentException, "parameter variable must be external writable");
    }
}

} // namespace kvbase
