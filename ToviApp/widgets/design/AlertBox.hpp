#pragma once
// The application's look for a message box, the same on every desktop: the bundled warning mark
// (a desktop without an icon theme would show Qt's fallback icons), buttons without icons, the
// destructive button's text in Theme.rose, and a width that fits the title and the text on one
// line each up to 480, beyond which they wrap (a name in the title is never cut). Call it after
// the texts and buttons are set. GUI thread.
class QAbstractButton;
class QMessageBox;

namespace tovi::app {

class AlertBox {
public:
    static constexpr int kMaximumTextWidth = 480;
    static constexpr int kIconSize = 40;

    static void dress(QMessageBox& box, QAbstractButton* destructive = nullptr);
};

} // namespace tovi::app
