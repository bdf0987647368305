#pragma once
// One symbol (Icons) drawn `size` pixels square in a Theme colour, centred in its frame; not
// interactive. The frame is the symbol's size unless set otherwise. GUI thread.
#include "core/design/Theme.hpp"

#include <QString>
#include <QWidget>

namespace tovi::app {

class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(const QString& symbol, double size, const ThemeColor& color, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol, const ThemeColor& color);
    const QString& symbol() const { return m_symbol; }
    const ThemeColor& color() const { return m_color; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    double m_size;
    ThemeColor m_color;
};

} // namespace tovi::app
