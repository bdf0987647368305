#pragma once
// The filter pill of the archive sections: the label in the system font at 12 (semibold and
// primary text when selected, regular and secondary otherwise), padded 10 left and right, 26 high,
// on a radius-5 rounded rectangle filled with the ember tint when selected, else the hover fill
// under the pointer (switched at once), else nothing. The whole rectangle takes clicks. GUI thread.
#include <QWidget>

#include <functional>

namespace tovi::app {

class TFilterTab : public QWidget {
    Q_OBJECT
public:
    TFilterTab(const QString& label, bool selected, std::function<void()> action, QWidget* parent = nullptr);

    const QString& label() const { return m_label; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovering() const { return m_hovering; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QFont labelFont() const;

    QString m_label;
    bool m_selected;
    std::function<void()> m_action;
    bool m_hovering = false;
    bool m_pressed = false;
};

} // namespace tovi::app
