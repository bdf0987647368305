#pragma once
// The settings window's text field: no system frame, the monospaced body font, 8 side padding,
// 28 high over an elevated rounded rectangle (radius 5) with a hairline outline. The port's
// variant is 70 by 26 with its text centred. Return does nothing of its own. GUI thread.
#include <QLineEdit>

namespace tovi::app {

class SettingsTextField : public QLineEdit {
    Q_OBJECT
public:
    enum class Kind { wide, port };
    SettingsTextField(const QString& placeholder, Kind kind = Kind::wide, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace tovi::app
