/*
 * Builds the warning strip from a status dot, an elided message label and a private action button,
 * and paints the strip's tint and bottom hairline. The tone picks one accent, amber or rose, for
 * the dot, the spinner and the action text, and the matching tint for the background. The acting
 * flag is kept in the banner for isActing() and also in the button, where it swaps the label for a
 * spinner and "Working…" and makes acceptsClicks() refuse clicks. setActing() keeps the two in
 * step and brings back the stored action label.
 */
#include "widgets/design/DegradedBanner.hpp"

#include "core/design/Font.hpp"
#include "widgets/design/HairlineDivider.hpp"
#include "widgets/design/SmallSpinner.hpp"
#include "widgets/design/StatusDot.hpp"
#include "widgets/style/ThemeScope.hpp"
#include "widgets/style/ThemedLabel.hpp"

#include <QHBoxLayout>
#include <QPainter>

namespace tovi::app {
namespace {

// Only two tones exist: amber maps to amber, and anything else maps to rose.
const ThemeColor& accentOf(DegradedBanner::Tone tone)
{
    return tone == DegradedBanner::Tone::amber ? Theme::amber : Theme::rose;
}

const ThemeColor& surfaceOf(DegradedBanner::Tone tone)
{
    return tone == DegradedBanner::Tone::amber ? Theme::amberTint : Theme::roseTint;
}

} // namespace

// The borderless action: a spinner (shown only while acting) and a label, 6 apart.
class DegradedBanner::ActionButton : public HoverControl {
public:
    ActionButton(const ThemeColor& accent, std::function<void()> action, QWidget* parent)
        : HoverControl(std::move(action), parent)
        , m_spinner(new SmallSpinner(16 * 0.6, accent, this))
        , m_label(new ThemedLabel(QString(), Font::system(12, QFont::Medium), accent, this))
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        layout->addWidget(m_spinner, 0, Qt::AlignVCenter);
        layout->addWidget(m_label, 0, Qt::AlignVCenter);
        // The label ignores the mouse, so presses over the text reach the button itself and
        // trigger the action.
        m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // updateGeometry() is needed because the text width changes, for example from the action label
    // to "Working…", and the fixed-size button must be laid out again.
    void show(bool acting, const QString& label)
    {
        m_acting = acting;
        m_spinner->setVisible(acting);
        m_label->setText(acting ? QStringLiteral("Working\u2026") : label);
        updateGeometry();
    }
    QString text() const { return m_label->text(); }
    // isVisibleTo(this) checks visibility relative to the button, so it reports the acting state
    // even while the banner itself is not yet shown.
    bool spinnerVisible() const { return m_spinner->isVisibleTo(this); }

protected:
    // While acting, clicks are refused even though the button stays enabled.
    bool acceptsClicks() const override { return isEnabled() && !m_acting; }

private:
    SmallSpinner* m_spinner;
    ThemedLabel* m_label;
    bool m_acting = false;
};

DegradedBanner::DegradedBanner(const QString& message, const QString& actionLabel, Tone tone, bool acting,
                               std::function<void()> action, QWidget* parent)
    : QWidget(parent)
    , m_tone(tone)
    , m_acting(acting)
    , m_actionLabel(actionLabel)
    , m_message(new ThemedLabel(message, Font::tSecondary(), Theme::textPrimary, this))
    , m_button(new ActionButton(accentOf(tone), std::move(action), this))
{
    setFixedHeight(36);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setElide(true);
    // An Ignored horizontal policy lets the message shrink below its text width, so a long message
    // is elided instead of pushing the action off the strip.
    m_message->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(12);
    layout->addWidget(new StatusDot(accentOf(tone), 7, this), 0, Qt::AlignVCenter);
    layout->addWidget(m_message, 1, Qt::AlignVCenter);
    // The message's 12, a flexible space of at least 8, the action's 12 (the layout adds no
    // spacing next to a spacer item).
    layout->addSpacing(12 + 8 + 12);
    layout->addWidget(m_button, 0, Qt::AlignVCenter);
    // Sets the initial text and spinner state; without this call the action label would stay empty
    // until setActing().
    m_button->show(acting, actionLabel);
}

void DegradedBanner::setActing(bool acting)
{
    m_acting = acting;
    // The stored label is passed again so that it reappears when acting ends.
    m_button->show(acting, m_actionLabel);
}

void DegradedBanner::setMessage(const QString& message) { m_message->setText(message); }

HoverControl* DegradedBanner::actionButton() const { return m_button; }

QString DegradedBanner::actionText() const { return m_button->text(); }

bool DegradedBanner::isSpinnerVisible() const { return m_button->spinnerVisible(); }

void DegradedBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ThemeScope::color(this, surfaceOf(m_tone)));
    // The bottom hairline is one device pixel tall; at a device pixel ratio of 2 it covers y =
    // 35.5 to 36.
    const double t = HairlineDivider::thicknessOn(this);
    painter.fillRect(QRectF(0, height() - t, width(), t), ThemeScope::color(this, Theme::hairline));
}

} // namespace tovi::app
