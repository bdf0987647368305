#pragma once
// The decorative field of faint dots behind empty states: it fills the space it is given,
// follows its window's colour scheme and lets clicks and hovering pass to what lies beneath.
// GUI thread.
#include <QWidget>

namespace tovi::app {

class DotGrid : public QWidget {
    Q_OBJECT
public:
    explicit DotGrid(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tovi::app
