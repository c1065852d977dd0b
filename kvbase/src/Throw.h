#pragma once
// The one way every throw site of the value model builds its text:
//   "[" line "]: " source file " " function " " message
// The build maps __FILE__ to the path from the source tree's root.
#include "kvbase/Exception.h"

#include <sstream>

#define KVBASE_THROW(ExceptionType, message)                                                   \
    do {                                                                                       \
        std::ostringstream kvbase_throw_text_;                                                 \
        kvbase_throw_text_ << '[' << __LINE__ << "]: " << __FILE__ << ' '                      \
                           << __PRETTY_FUNCTION__ << ' ' << message;                           \
        throw ExceptionType(kvbase_throw_text_.str());                                         \
    } while (false)
