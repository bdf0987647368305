#pragma once
// Every shared component in every state on one canvas, for the gallery screenshots and the
// appearance tests. Hover states are set by synthesized enter events after it is shown.
#include "support/app/FakeClock.hpp"
#include "support/app/FakeDesktopPort.hpp"

#include <QWidget>

namespace tovi::app::testing {

class ComponentGallery : public QWidget {
    Q_OBJECT
public:
    ComponentGallery();
    // Sends the enter events of the hovered samples; call once shown.
    void hoverSamples();

private:
    FakeClock m_clock;
    FakeDesktopPort m_desktop;
    QList<QWidget*> m_hovered;
};

} // namespace tovi::app::testing
