#pragma once
// The description of one server variable, as a describe reply announces it.
#include "kvbase/Type.h"
#include "kvbase/Variant.h"

#include <cstdint>
#include <string>

namespace kvbase {

/// Bit 0 or bit 1 set marks a parameter variable; the other bits are carried as they are.
using VariableInfoFlags = std::uint32_t;

class VariableInfo {
public:
    /// Note the order of the values: minimum, maximum, default (the members hold them as
    /// default, minimum, maximum). Throws BadTypeException when a value does not fit the type
    /// and ArgumentException when a parameter variable is externally readable or not
    /// externally writable.
    VariableInfo(const std::string &name, Type type, bool readable, bool writable,
                 bool externalReadable, bool externalWritable,
                 const OptionalVariantValue &minValue, const OptionalVariantValue &maxValue,
                 const OptionalVariantValue &defaultValue, const std::string &group,
                 bool extraFlag, VariableInfoFlags flags);

    std::string name;
    Type type;
    bool readable;
    bool writable;
    bool externalReadable;  ///< describe key "rd"
    bool externalWritable;  ///< describe key "wr"
    OptionalVariantValue defaultValue;
    OptionalVariantValue minValue;
    OptionalVariantValue maxValue;
    std::string group;
    bool extraFlag;
    VariableInfoFlags flags;
};

} // namespace kvbase
