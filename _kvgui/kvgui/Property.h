#pragma once
// The one setter rule of the application's QML properties: store the value and emit the change
// signal with it, only when it really changes.
#include <QObject>

namespace kvgui {

template <typename Object, typename T, typename Arg>
bool updateProperty(Object *object, T &member, const T &value, void (Object::*changed)(Arg))
{
    if (member == value)
        return false;
    member = value;
    emit(object->*changed)(member);
    return true;
}

} // namespace kvgui
