#pragma once
// The last value a listener acted on: changed() lets a notification through only when it carries
// a value different from that one, so a listener of a signal that also fires on equal
// assignments (the settings do) or on republishing acts once per real change. Starts empty (the
// first value is a change) or at the value the listener already holds. Not thread-safe: one
// listener, one thread.
#include <optional>
#include <utility>

namespace tovi::app {

template<typename T>
class ChangeFilter {
public:
    ChangeFilter() = default;
    explicit ChangeFilter(T current)
        : m_last(std::move(current))
    {
    }

    // True when `value` differs from the last value (always before the first); remembers it.
    bool changed(const T& value)
    {
        if (m_last && *m_last == value)
            return false;
        m_last = value;
        return true;
    }

    // Takes `value` as the last one without reporting a change (a listener that starts over).
    void reset(T value) { m_last = std::move(value); }

    const std::optional<T>& last() const { return m_last; }

private:
    std::optional<T> m_last;
};

} // namespace tovi::app
