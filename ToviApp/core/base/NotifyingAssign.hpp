#pragma once
// The setter of an observable value: assigns and emits the value's change signal, or does
// nothing when the new value equals the old one.
#include <utility>

namespace tovi::app {

template<typename Object, typename Value, typename New>
bool assignAndNotify(Object* object, Value& member, New&& value, void (Object::*changed)())
{
    if (member == value)
        return false;
    member = std::forward<New>(value);
    (object->*changed)();
    return true;
}

} // namespace tovi::app
