#pragma once
// One tab of the settings window's bar: the tab's symbol (15 px, ember when selected, else
// secondary text) over its label (11 px, medium and primary when selected, else regular and
// secondary), 12 by 6 padding, on a rounded rectangle (radius 6) in the selection fill when
// selected, else fading in the hover fill under the pointer. GUI thread.
#include "widgets/style/HoverControl.hpp"

namespace tovi::app {

class SettingsTabButton : public HoverControl {
    Q_OBJECT
public:
    SettingsTabButton(const QString& symbol, const QString& label, std::function<void()> action, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    const QString& label() const { return m_label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;

    QString m_symbol;
    QString m_label;
    bool m_selected = false;
};

} // namespace tovi::app
