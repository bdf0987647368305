#include "support/app/FitCheck.hpp"

#include "core/design/Font.hpp"
#include "widgets/design/RollingText.hpp"
#include "widgets/style/HoverRow.hpp"
#include "widgets/style/ThemedLabel.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>

#include <algorithm>

namespace tovi::app::testing {
namespace {

// Layouts of hidden-then-shown parts settle over a few posted rounds.
void settle(QWidget& window)
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    window.ensurePolished();
}

QString pathOf(const QWidget* widget, const QWidget* root)
{
    QStringList parts;
    for (const QWidget* w = widget; w && w != root; w = w->parentWidget())
        parts.prepend(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
    return parts.join(QLatin1Char('/'));
}

QString sizeText(QSize size) { return QStringLiteral("%1x%2").arg(size.width()).arg(size.height()); }

// The part of `widget` that its ancestors show, in its own coordinates. A scroll area's viewport
// ends the walk: what it hides can be scrolled to (the scroll areas are checked apart).
QRect visiblePart(const QWidget* widget, const QWidget* root)
{
    QRect shown = widget->rect();
    const QWidget* child = widget;
    for (const QWidget* parent = widget->parentWidget(); parent; child = parent, parent = parent->parentWidget()) {
        if (child->isWindow())
            break;
        const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
        if (area && area->viewport() == parent)
            break;
        const QRect inParent = parent->rect().translated(-widget->mapTo(parent, QPoint(0, 0)));
        shown &= inParent;
        if (parent == root)
            break;
    }
    return shown;
}

// The labels whose text may be cut, each by the class of a widget it sits in and its own object
// name: texts of any length from elsewhere, shown on one line or two.
struct Cuttable {
    const char* within;
    const char* name;
};
constexpr Cuttable kCuttable[] = {
    {"tovi::app::RunRow", "title"},                    // a note's title stays on one line
    {"tovi::app::SectionHeaderBar", "title"},          // a section's title
    {"tovi::app::DegradedBanner", "message"},          // the banner keeps one line, its message cut at the end
    {"tovi::app::NotesView", "meta"},                  // the note header's project, folder and times
    {"tovi::app::RunTimelineItem", "meta"},            // a run's meta line
    {"tovi::app::RunTimelineItem", "tools"},           // the tool summary
    {"tovi::app::RunTimelineItem", "deliverableName"}, // a file name
    {"tovi::app::UsageView", "name"},                  // a project's name
    {"tovi::app::UsageBreakdownRow", "name"},          // a project's or a tool's name
    {"tovi::app::SettingsRow", "cuttableDetail"},      // a folder
};

bool mayBeCut(const QWidget& label)
{
    for (const Cuttable& entry : kCuttable) {
        if (label.objectName() != QLatin1String(entry.name))
            continue;
        for (const QWidget* w = label.parentWidget(); w; w = w->parentWidget()) {
            if (w->inherits(entry.within))
                return true;
        }
    }
    return false;
}

// What a wrapped plain text needs inside the label's margins at the label's width, laid out as
// the label draws it (breaks between words; a longer word runs past the width).
QSize wrappedNeed(const QLabel& label)
{
    const QMargins m = label.contentsMargins();
    const int margin = std::max(label.margin(), 0);
    const int width = std::max(1, label.width() - m.left() - m.right() - 2 * margin);
    const QFontMetrics metrics(label.font());
    const QRect bounds = metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                                              label.text());
    return QSize(bounds.width() + m.left() + m.right() + 2 * margin, bounds.height() + m.top() + m.bottom() + 2 * margin);
}

// What a label's text needs inside its margins, or an empty size when it may be cut.
QSize neededBy(const QLabel& label)
{
    if (label.text().isEmpty())
        return {};
    const auto* themed = qobject_cast<const ThemedLabel*>(&label);
    if (themed && themed->elides() && mayBeCut(label))
        return {};
    const QMargins m = label.contentsMargins();
    if (label.wordWrap()) {
        const bool markup = label.textFormat() == Qt::RichText
                            || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
        if (markup)
            return QSize(0, label.heightForWidth(label.width()));
        return wrappedNeed(label);
    }
    if (label.textFormat() == Qt::PlainText || qobject_cast<const ThemedLabel*>(&label)) {
        const QFontMetrics metrics(label.font());
        const QSize text = metrics.size(0, label.text());
        return QSize(text.width() + m.left() + m.right() + 2 * std::max(label.indent(), 0),
                     text.height() + m.top() + m.bottom());
    }
    return label.sizeHint();
}

// A button that draws its own label (the shared buttons, the switches): its size hint is what its
// label and padding need. Rows elide and a bare HoverControl only makes its content clickable, so
// both are left out; the stock buttons are measured by their text.
bool paintsItsOwnLabel(const QWidget& widget)
{
    if (qobject_cast<const HoverControl*>(&widget))
        return widget.metaObject() != &HoverControl::staticMetaObject && !qobject_cast<const HoverRow*>(&widget);
    return qobject_cast<const QAbstractButton*>(&widget) && !qobject_cast<const QPushButton*>(&widget)
           && !qobject_cast<const QToolButton*>(&widget) && !qobject_cast<const QCheckBox*>(&widget)
           && !qobject_cast<const QRadioButton*>(&widget);
}

void checkOne(const QWidget& widget, const QWidget& root, QStringList& faults)
{
    QSize needed;
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        needed = neededBy(*label);
        text = label->text();
        // A label that cut its text itself (a two-line detail cut in the middle) fits what it shows.
        const auto* themed = qobject_cast<const ThemedLabel*>(label);
        if (themed && themed->wordWrap() && themed->isCut() && !mayBeCut(*label))
            faults << QStringLiteral("\"%1\" (%2) is cut: %3")
                          .arg(themed->toolTip().left(60), pathOf(&widget, &root), text.left(60));
    } else if (const auto* rolling = qobject_cast<const RollingText*>(&widget)) {
        needed = rolling->sizeHint();
        text = rolling->text();
    } else if (paintsItsOwnLabel(widget)) {
        needed = QSize(widget.sizeHint().width(), 0);
        const auto* button = qobject_cast<const QAbstractButton*>(&widget);
        text = button && !button->text().isEmpty() ? button->text() : QString::fromLatin1(widget.metaObject()->className());
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(&widget); button && !button->text().isEmpty()) {
        needed = QSize(QFontMetrics(button->font()).horizontalAdvance(button->text()), 0);
        text = button->text();
    } else {
        return;
    }
    const QString where = QStringLiteral("\"%1\" (%2)").arg(text.left(60), pathOf(&widget, &root));
    // One pixel of slack: metrics round up, the text's last column is its antialiasing.
    if (needed.width() > widget.width() + 1 || needed.height() > widget.height() + 1)
        faults << QStringLiteral("%1 needs %2, has %3").arg(where, sizeText(needed), sizeText(widget.size()));
    const QRect shown = visiblePart(&widget, &root);
    if (shown != widget.rect() && !needed.isEmpty())
        faults << QStringLiteral("%1 is cut by its container: %2 of %3 shown")
                      .arg(where, sizeText(shown.size()), sizeText(widget.size()));
}

void checkScrollArea(const QScrollArea& area, const QWidget& root, QStringList& faults)
{
    const QWidget* content = area.widget();
    if (!content || !content->isVisible())
        return;
    if (area.horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
        && content->minimumSizeHint().width() > area.viewport()->width() + 1)
        faults << QStringLiteral("scroll area %1 cuts its content sideways: needs %2, shows %3")
                      .arg(pathOf(&area, &root))
                      .arg(content->minimumSizeHint().width())
                      .arg(area.viewport()->width());
}

} // namespace

QStringList clippedText(QWidget& window)
{
    settle(window);
    QStringList faults;
    const QList<QWidget*> widgets = window.findChildren<QWidget*>();
    for (const QWidget* widget : widgets) {
        if (!widget->isVisibleTo(&window) || widget->window() != &window)
            continue;
        if (const auto* area = qobject_cast<const QScrollArea*>(widget))
            checkScrollArea(*area, window, faults);
        checkOne(*widget, window, faults);
    }
    return faults;
}

ScaledFonts::ScaledFonts(double factor)
    : m_previous(QApplication::font())
{
    Font::setScaleForTesting(factor);
    QFont font = m_previous;
    if (font.pixelSize() > 0)
        font.setPixelSize(int(font.pixelSize() * factor + 0.5));
    else
        font.setPointSizeF(font.pointSizeF() * factor);
    QApplication::setFont(font);
}

ScaledFonts::~ScaledFonts()
{
    Font::setScaleForTesting(1.0);
    QApplication::setFont(m_previous);
}

} // namespace tovi::app::testing
