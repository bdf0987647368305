/*
 * Maps a run state to a symbol name and a theme colour, then hands both to SymbolView at
 * construction and again on each setState.
 */
#include "widgets/design/StatusTick.hpp"

namespace tovi::app {

StatusTick::StatusTick(RunState state, QWidget* parent)
    : SymbolView(symbolFor(state), 12, colorFor(state), parent)
    , m_state(state)
{
    // The widget is 14 px square around a symbol of size 12.
    setFixedSize(14, 14);
}

void StatusTick::setState(RunState state)
{
    m_state = state;
    setSymbol(symbolFor(state), colorFor(state));
}

QString StatusTick::symbolFor(RunState state)
{
    switch (state) {
    case RunState::done:
        return QStringLiteral("checkmark.circle.fill");
    case RunState::running:
        return QStringLiteral("circle.dotted");
    case RunState::failed:
        // Failed falls through to the final return, as does any value not named in the switch.
        break;
    }
    return QStringLiteral("exclamationmark.circle.fill");
}

const ThemeColor& StatusTick::colorFor(RunState state)
{
    switch (state) {
    case RunState::done:
        return Theme::sage;
    case RunState::running:
        return Theme::ember;
    case RunState::failed:
        // Failed and any unnamed value get rose.
        break;
    }
    return Theme::rose;
}

} // namespace tovi::app
