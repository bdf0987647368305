#pragma once
// The filled accent button: its label in the button font on textOnEmber, 14 side padding and 28
// high (large: 20 and 36), on an ember rounded rectangle that fades to emberHover under the
// pointer. While loading the label keeps its room invisibly under a small spinner and clicks do
// nothing. GUI thread.
#include "widgets/style/HoverControl.hpp"

namespace tovi::app {

class SmallSpinner;

class TPrimaryButton : public HoverControl {
    Q_OBJECT
public:
    TPrimaryButton(const QString& label, bool large, bool loading, std::function<void()> action, QWidget* parent = nullptr);

    void setLoading(bool loading);
    void setLabel(const QString& label);
    const QString& label() const { return m_label; }
    bool isSpinnerVisible() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool acceptsClicks() const override { return isEnabled() && !m_loading; }

private:
    QString m_label;
    bool m_large;
    bool m_loading;
    SmallSpinner* m_spinner;
};

} // namespace tovi::app
