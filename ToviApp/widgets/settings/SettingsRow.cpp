/*
 * Builds one settings row: a title label above a detail label, a fixed 16 gap, then an optional
 * control on the right, all in a horizontal layout with 14 by 10 margins. The detail is a private
 * label subclass that keeps the full text apart from the text it shows. It re-fits the shown text
 * to two lines on each resize or text change, and sets a tooltip of the full text only when it had
 * to cut. SettingsRow reaches that subclass through its ThemedLabel pointer by static_cast, which
 * holds because the constructor always creates a DetailLabel.
 */
#include "widgets/settings/SettingsRow.hpp"

#include "core/design/Font.hpp"
#include "core/design/TextFit.hpp"
#include "widgets/style/ThemedLabel.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace tovi::app {

namespace {

// The detail: wrapped, at most two lines, the middle of a longer text cut out at each width; a cut
// detail shows its whole text as a tooltip.
class DetailLabel final : public ThemedLabel {
public:
    // m_full starts as the given text; the shown text is only fitted once a resize event supplies
    // a real width.
    explicit DetailLabel(const QString& text)
        : ThemedLabel(text, Font::tCaption(), Theme::textTertiary)
        , m_full(text)
    {
        setObjectName(QStringLiteral("detail"));
        setWordWrap(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    void setFullText(const QString& text)
    {
        m_full = text;
        // Re-applies the cut at the current width. updateGeometry then makes the layout ask
        // heightForWidth again, since the new text may need a different number of lines.
        fit(width());
        updateGeometry();
    }
    const QString& fullText() const { return m_full; }
    // True only after fit had to shorten the text, because fit is the only place that sets a text
    // different from m_full.
    bool isCut() const override { return text() != m_full; }
    // Never more than two lines high, whatever the width asks of the full text.
    int heightForWidth(int width) const override
    {
        const QMargins m = contentsMargins();
        // Measures the text as fitted to this width, not the full text, so the reported height
        // follows the cut. Width minus the horizontal margins is the area the text wraps in.
        return wrappedHeight(fitted(width), font(), width - m.left() - m.right()) + m.top() + m.bottom();
    }
    QSize sizeHint() const override { return capped(ThemedLabel::sizeHint()); }
    QSize minimumSizeHint() const override { return capped(ThemedLabel::minimumSizeHint()); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        ThemedLabel::resizeEvent(event);
        fit(width());
    }

private:
    QSize capped(QSize size) const
    {
        const QMargins m = contentsMargins();
        static_assert(SettingsRow::kDetailLines == 2);
        // Two one-character lines at a generous width give the height of exactly two lines in this
        // font; the width of 1000 only keeps them from wrapping further.
        const int most = wrappedHeight(QStringLiteral("X\nX"), font(), 1000) + m.top() + m.bottom();
        return {size.width(), std::min(size.height(), most)};
    }
    QString fitted(int width) const
    {
        if (width <= 0) // not laid out yet
            return m_full;
        const QMargins m = contentsMargins();
        // The line cap and the text area width together decide where the middle of the text is cut
        // out.
        return elideWrappedInMiddle(m_full, font(), width - m.left() - m.right(), SettingsRow::kDetailLines);
    }
    void fit(int width)
    {
        const QString shown = fitted(width);
        // Skips setText when the fitted text is unchanged, so a resize that keeps the same cut
        // does not reset the label.
        if (text() != shown)
            setText(shown);
        // An empty tooltip when nothing was cut clears any tooltip left from an earlier, longer
        // text.
        setToolTip(shown == m_full ? QString() : m_full);
    }

    QString m_full;
};

} // namespace

SettingsRow::SettingsRow(const QString& title, const QString& detail, QWidget* control, QWidget* parent)
    : QWidget(parent)
    , m_detail(new DetailLabel(detail))
    , m_control(control)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new ThemedLabel(title, Font::tBody(), Theme::textPrimary));
    // An empty detail hides the label, so it takes no height under the title.
    m_detail->setVisible(!detail.isEmpty());
    texts->addWidget(m_detail);
    // Stretch 1 gives the text column all spare width, pushing the control to the right edge; the
    // spacing after it keeps at least 16 between texts and control.
    row->addLayout(texts, 1);
    row->addSpacing(16);
    if (control)
        row->addWidget(control, 0, Qt::AlignVCenter);
}

void SettingsRow::setDetail(const QString& detail)
{
    // The cast holds because m_detail is always the DetailLabel made in the constructor.
    static_cast<DetailLabel*>(m_detail)->setFullText(detail);
    m_detail->setVisible(!detail.isEmpty());
}

// Changes only the label's object name, from "detail" to "cuttableDetail"; the fitting and cutting
// run for every detail either way.
void SettingsRow::setDetailMayBeCut() { m_detail->setObjectName(QStringLiteral("cuttableDetail")); }

QString SettingsRow::detail() const { return static_cast<DetailLabel*>(m_detail)->fullText(); }

} // namespace tovi::app
