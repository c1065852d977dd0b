#pragma once
// The type of a server variable, as describe replies name it under the key "type".

namespace kvbase {

enum Type {
    T_INT = 0,
    T_UINT = 1,
    T_UINTHEX = 2,
    T_LONGLONG = 3,
    T_ULONGLONG = 4,
    T_ULONGLONGHEX = 5,
    T_STRING = 6,
    T_ALERT = 7,
    T_UNKNOWN = 8,
};

} // namespace kvbase
