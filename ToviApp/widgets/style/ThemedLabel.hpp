#pragma once
// A plain-text label in one font token and one Theme colour, resolved against its window's
// appearance at every paint. Text is never interpreted as markup: caller and archive data
// (titles, prompts, project names, messages) show exactly their characters. With elide set it
// stays on one line and cuts the end with "…"; while cut, its whole text is its tooltip (unless
// the caller set a tooltip of its own). One-line labels draw their text themselves;
// wrapped ones get a palette in their colour. GUI thread.
#include "core/design/Theme.hpp"

#include <QLabel>

namespace tovi::app {

class ThemedLabel : public QLabel {
    Q_OBJECT
public:
    ThemedLabel(const QString& text, const QFont& font, const ThemeColor& color, QWidget* parent = nullptr);

    void setColor(const ThemeColor& color);
    const ThemeColor& color() const { return m_color; }
    // One line, the end cut with an ellipsis when the width is short.
    void setElide(bool elide);
    bool elides() const { return m_elide; }
    // The text as drawn: with elide set, cut to the label's width.
    QString shownText() const;
    // Whether part of the label's text is left out at its present size.
    virtual bool isCut() const { return shownText() != text(); }
    // Letter spacing in device-independent pixels.
    void setTracking(double tracking);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void syncPalette(const QColor& color);
    void syncElisionToolTip(const QString& shown);

    ThemeColor m_color;
    bool m_elide = false;
    bool m_ownToolTip = false; // the tooltip is the cut text's, set here
};

} // namespace tovi::app
