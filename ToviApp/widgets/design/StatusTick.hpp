#pragma once
// A run's state icon, 12 pixels: done a sage check mark, running an ember dotted circle, failed
// a rose exclamation mark. GUI thread.
#include "core/archive/RunState.hpp"
#include "widgets/style/SymbolView.hpp"

namespace tovi::app {

class StatusTick : public SymbolView {
    Q_OBJECT
public:
    explicit StatusTick(RunState state, QWidget* parent = nullptr);
    void setState(RunState state);
    RunState state() const { return m_state; }

    static QString symbolFor(RunState state);
    static const ThemeColor& colorFor(RunState state);

private:
    RunState m_state;
};

} // namespace tovi::app
