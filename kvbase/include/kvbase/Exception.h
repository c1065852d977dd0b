#pragma once
// Exceptions of the value model. Every text reads
//   "[" line "]: " source file " " function " " message
#include <stdexcept>
#include <string>

namespace kvbase {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string &text) : std::runtime_error(text) {}
};

/// An unknown type or notification-method name; a parameter variable with the wrong access.
class ArgumentException : public Exception {
public:
    using Exception::Exception;
};

/// A default, minimum or maximum value that does not fit the variable's type.
class BadTypeException : public Exception {
public:
    using Exception::Exception;
};

/// A value was asked for a type that has no value alternative.
class TypeNotFoundException : public Exception {
public:
    using Exception::Exception;
};

/// A value that cannot be read as a number.
class TypeNotSupportedException : public Exception {
public:
    using Exception::Exception;
};

/// A value text that does not read as a number of the variable's type.
class ValueLexicalCastException : public Exception {
public:
    using Exception::Exception;
};

/// An alert's JSON text lacks a mandatory item.
class TypeMarshallingException : public Exception {
public:
    using Exception::Exception;
};

} // namespace kvbase
