#pragma once
// Makes the widgets follow the application's Appearance: the application's style (ToviStyle,
// Fusion with Theme-drawn scroll bars and menu bar), a palette from the Theme tokens, and on
// every light/dark change the new palette and a repaint of every window (windows pinned with ThemeScope::pin keep theirs). Created once by main() on
// the GUI thread; must not outlive the Appearance.
#include <QObject>

namespace tovi::app {

class Appearance;

class ThemeController : public QObject {
    Q_OBJECT
public:
    explicit ThemeController(Appearance& appearance, QObject* parent = nullptr);

private:
    void apply(bool dark);
};

} // namespace tovi::app
