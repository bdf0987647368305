/*
 * Builds the pairing card's widgets and keeps them in step with a PairingModel that the view owns.
 * The constructor creates the model and feeds it the status source's tunnel state, now and on
 * every change. It then lays out a column of QR card, code card, status row and links, with the
 * paired confirmation below that column. Each model signal drives one sync method that only sets
 * texts, colours and visibility, and all four run once at the end of construction. Non-spontaneous
 * show and hide events tell the model when the card comes on and leaves the screen.
 */
#include "widgets/pairing/PairingView.hpp"

#include "core/design/Font.hpp"
#include "core/mainwindow/StatusSource.hpp"
#include "widgets/design/BreathingDot.hpp"
#include "widgets/design/RoundedFill.hpp"
#include "widgets/design/TLinkButton.hpp"
#include "widgets/style/SymbolView.hpp"
#include "widgets/style/ThemeScope.hpp"
#include "widgets/style/ThemedLabel.hpp"

#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tovi::app {

namespace {

// Light and dark hold the same value, so the QR card stays white in either appearance, which the
// QR square's fallback text colour depends on.
constexpr ThemeColor kPlainWhite{0xFFFFFFFF, 0xFFFFFFFF};
constexpr int kHintWidth = 240; // as wide as the QR card

// The QR image drawn with sharp modules, or "QR unavailable" in the same square.
class QrSquare final : public QWidget {
public:
    explicit QrSquare(const PairingModel& model, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_model(model)
    {
        // Fixed to the model's QR size, so the card keeps one size whether it holds the image or
        // the fallback text.
        setFixedSize(PairingModel::kQrSize, PairingModel::kQrSize);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QImage& image = m_model.qrImage();
        if (!image.isNull()) {
            // Smooth scaling is off so modules stay hard-edged when drawImage stretches the image
            // to fill the square, whatever the image's pixel size.
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.drawImage(rect(), image);
            // Returns here so the fallback text is never drawn over a real image.
            return;
        }
        painter.setFont(Font::tSecondary());
        // The card is white in both appearances, so the light tertiary colour reads on it.
        painter.setPen(Theme::textTertiary.light());
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("QR unavailable"));
    }

private:
    const PairingModel& m_model;
};

// Amber falls out of the switch to the final return, so any tone not listed above also gets amber.
const ThemeColor& toneColor(StatusTone tone)
{
    switch (tone) {
    case StatusTone::ember:
        return Theme::ember;
    case StatusTone::rose:
        return Theme::rose;
    case StatusTone::secondary:
        return Theme::textSecondary;
    case StatusTone::amber:
        break;
    }
    return Theme::amber;
}

} // namespace

namespace {

// The status line: one line where the host is wide enough; in a narrow host with large fonts the
// longest status (how phones pair without a service) takes a second line rather than lose its
// end. It asks for its whole line's width, not the narrower width a wrapping label prefers.
class PairingStatusText final : public ThemedLabel {
public:
    explicit PairingStatusText(QWidget* parent)
        : ThemedLabel(QString(), Font::tCaption(), Theme::textSecondary, parent)
    {
        setWordWrap(true);
        setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    }
    // Width is the unwrapped text's advance plus one pixel plus the horizontal margins, and height
    // is heightForWidth at that width. A wide host therefore gives one line, while a narrower host
    // hands over less width and the word wrap set above breaks the text.
    QSize sizeHint() const override
    {
        const QMargins m = contentsMargins();
        const int width = QFontMetrics(font()).horizontalAdvance(text()) + 1 + m.left() + m.right();
        return {width, heightForWidth(width)};
    }
};

} // namespace

PairingView::PairingView(AppConfig& config, Rendezvous& rendezvous, const StatusSource& status, Clock& clock,
                         PairingEnvironment environment, std::function<void()> onPaired, QWidget* parent)
    : QWidget(parent)
    , m_model(std::make_unique<PairingModel>(config, rendezvous, status, clock, std::move(environment),
                                             std::move(onPaired)))
{
    // Seeds the model before connecting, so it has the current tunnel state even if the status
    // source never changes. The lambda holds the status source by reference, and the connection
    // ends when either object is destroyed.
    m_model->setTunnelState(status.tunnelState());
    connect(&status, &StatusSource::changed, this, [this, &status] { m_model->setTunnelState(status.tunnelState()); });

    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(16);

    // Everything the confirmation replaces sits inside this one widget, so syncConfirmation swaps
    // two widgets instead of hiding each card.
    m_cards = new QWidget(this);
    auto* cards = new QVBoxLayout(m_cards);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(16);
    cards->addWidget(createQrCard(), 0, Qt::AlignHCenter);
    cards->addWidget(createOtpCard(), 0, Qt::AlignHCenter);
    auto* togglesAndStatus = new QVBoxLayout;
    togglesAndStatus->setSpacing(10);
    togglesAndStatus->addWidget(createStatusRow(), 0, Qt::AlignHCenter);
    togglesAndStatus->addWidget(createLinks(), 0, Qt::AlignHCenter);
    cards->addLayout(togglesAndStatus);
    body->addWidget(m_cards, 0, Qt::AlignHCenter);
    body->addWidget(createConfirmation(), 0, Qt::AlignHCenter);

    connect(m_model.get(), &PairingModel::codeCardChanged, this, &PairingView::syncCodeCard);
    connect(m_model.get(), &PairingModel::modeChanged, this, &PairingView::syncMode);
    connect(m_model.get(), &PairingModel::statusChanged, this, &PairingView::syncStatus);
    connect(m_model.get(), &PairingModel::confirmationChanged, this, &PairingView::syncConfirmation);
    // A QR change only repaints the square, which reads the model's image at each paint.
    connect(m_model.get(), &PairingModel::qrChanged, m_qrSquare, qOverload<>(&QWidget::update));
    // Runs every sync once so the widgets match the model before its first signal.
    syncCodeCard();
    syncMode();
    syncStatus();
    syncConfirmation();
}

PairingView::~PairingView() = default;

namespace {

// The card's resting shadow in the colour of the card's appearance, taken at every paint.
class ThemedShadow final : public QGraphicsDropShadowEffect {
public:
    explicit ThemedShadow(QWidget* card)
        : QGraphicsDropShadowEffect(card)
        , m_card(card)
    {
        // Sets the colour at construction and reads it again in draw, so an appearance change
        // shows in the shadow at the next paint.
        setColor(ThemeScope::color(card, Theme::shadowResting));
    }

protected:
    void draw(QPainter* painter) override
    {
        setColor(ThemeScope::color(m_card, Theme::shadowResting)); // no repaint when unchanged
        QGraphicsDropShadowEffect::draw(painter);
    }

private:
    QWidget* m_card;
};

} // namespace

QWidget* PairingView::createQrCard()
{
    // White card, radius 8, hairline stroke and a soft shadow 1 px down with blur 6.
    auto* card = new RoundedFill(kPlainWhite, 8);
    card->setStroke(Theme::hairline);
    auto* shadow = new ThemedShadow(card);
    shadow->setBlurRadius(6);
    shadow->setOffset(0, 1);
    card->setGraphicsEffect(shadow);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 20, 20, 20);
    m_qrSquare = new QrSquare(*m_model, card);
    layout->addWidget(m_qrSquare);
    m_qrCard = card;
    return card;
}

QWidget* PairingView::createOtpCard()
{
    // Created without a parent; the layout that receives it reparents it. The stretches above and
    // below centre the box and hint within the 200 px minimum height.
    m_otpCard = new QWidget;
    m_otpCard->setMinimumHeight(200);
    auto* column = new QVBoxLayout(m_otpCard);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addStretch();

    auto* box = new RoundedFill(Theme::inset, 8, m_otpCard);
    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(24, 16, 24, 16);
    boxLayout->setSpacing(0);
    // The box holds three alternatives, dots while refreshing, a dashed placeholder and the two
    // code groups; syncCodeCard picks which ones show.
    m_dots = new ThemedLabel(QStringLiteral("· · ·"), Font::otp(), Theme::textTertiary, box);
    m_placeholder = new ThemedLabel(QStringLiteral("––– –––"), Font::otp(), Theme::textTertiary, box);
    m_groups = new QWidget(box);
    auto* groups = new QHBoxLayout(m_groups);
    groups->setContentsMargins(0, 0, 0, 0);
    groups->setSpacing(12);
    // Both groups get the code font, tracking 6 and mouse selection, so the code can be copied.
    for (ThemedLabel** label : {&m_first, &m_last}) {
        *label = new ThemedLabel(QString(), Font::otp(), Theme::textPrimary, m_groups);
        (*label)->setTracking(6);
        (*label)->setTextInteractionFlags(Qt::TextSelectableByMouse);
        groups->addWidget(*label);
    }
    boxLayout->addWidget(m_dots);
    boxLayout->addWidget(m_placeholder);
    boxLayout->addWidget(m_groups);
    column->addWidget(box, 0, Qt::AlignHCenter);

    // The hint is as wide as the QR card, so switching modes keeps the column's width.
    m_hint = new ThemedLabel(QString(), Font::withTabularDigits(11), Theme::textTertiary, m_otpCard);
    m_hint->setWordWrap(true);
    m_hint->setAlignment(Qt::AlignHCenter);
    m_hint->setFixedWidth(kHintWidth);
    column->addWidget(m_hint, 0, Qt::AlignHCenter);
    column->addStretch();
    return m_otpCard;
}

QWidget* PairingView::createStatusRow()
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Starts amber; syncStatus sets the real colour and breathing during construction.
    m_statusDot = new BreathingDot(Theme::amber, 6, row);
    m_statusText = new PairingStatusText(row);
    // The object name lets the label be found by name from outside.
    m_statusText->setObjectName(QStringLiteral("statusText"));
    layout->addWidget(m_statusDot, 0, Qt::AlignVCenter);
    layout->addWidget(m_statusText);
    return row;
}

QWidget* PairingView::createLinks()
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("links"));
    m_links = row;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    // The two mode links call the same toggle; syncMode shows only the one leading away from the
    // current mode.
    m_cantScan = new TLinkButton(
        QStringLiteral("Can’t scan?"), [this] { m_model->toggleMode(); }, row);
    m_showQr = new TLinkButton(
        QStringLiteral("Show QR code"), [this] { m_model->toggleMode(); }, row);
    m_newCode = new TLinkButton(
        QStringLiteral("New code"), [this] { m_model->requestNewCode(); }, row);
    layout->addWidget(m_cantScan);
    layout->addWidget(m_showQr);
    layout->addWidget(m_newCode);
    return row;
}

QWidget* PairingView::createConfirmation()
{
    m_confirmation = new QWidget;
    m_confirmation->setMinimumHeight(240);
    auto* column = new QVBoxLayout(m_confirmation);
    column->setSpacing(12);
    column->addStretch();
    auto* circle = new RoundedFill(Theme::sageTint, -1, m_confirmation);
    circle->setFixedSize(64, 64);
    auto* circleLayout = new QVBoxLayout(circle);
    circleLayout->setContentsMargins(0, 0, 0, 0);
    circleLayout->addWidget(new SymbolView(QStringLiteral("checkmark"), 24, Theme::sage, circle), 0, Qt::AlignCenter);
    column->addWidget(circle, 0, Qt::AlignHCenter);
    m_pairedName = new ThemedLabel(QString(), Font::system(15, QFont::DemiBold), Theme::textPrimary, m_confirmation);
    column->addWidget(m_pairedName, 0, Qt::AlignHCenter);
    column->addStretch();
    return m_confirmation;
}

void PairingView::syncCodeCard()
{
    const CodeBoxContent content = m_model->codeBoxContent();
    // At most one of the three shows; a content value other than these three hides all of them.
    m_dots->setVisible(content == CodeBoxContent::refreshing);
    m_placeholder->setVisible(content == CodeBoxContent::placeholder);
    m_groups->setVisible(content == CodeBoxContent::code);
    if (content == CodeBoxContent::code) {
        // A missing code becomes an empty string before it is split into groups.
        const CodeGroups groups = codeGroups(m_model->code().value_or(QString()));
        m_first->setText(groups.first);
        m_last->setText(groups.last);
    }
    const OtpHint hint = m_model->hint();
    m_hint->setText(hint.text);
    // An error text may take several lines; the hint wraps within the card at a known width.
    m_hint->setFixedHeight(m_hint->heightForWidth(kHintWidth));
    // Only the amber tone changes the colour; every other tone uses the tertiary text colour.
    m_hint->setColor(hint.tone == HintTone::amber ? Theme::amber : Theme::textTertiary);
}

void PairingView::syncMode()
{
    const bool otp = m_model->showOTP();
    m_qrCard->setVisible(!otp);
    m_otpCard->setVisible(otp);
    // Without a service that hands out codes there is nothing to switch to: no links at all.
    m_links->setVisible(otp || m_model->offersCode());
    m_cantScan->setVisible(!otp);
    m_showQr->setVisible(otp);
    m_newCode->setVisible(otp);
}

void PairingView::syncStatus()
{
    const PairingStatusLine status = m_model->status();
    m_statusText->setText(status.text);
    m_statusDot->setColor(toneColor(status.tone));
    m_statusDot->setBreathing(status.breathing);
}

void PairingView::syncConfirmation()
{
    const bool confirmed = m_model->showsConfirmation();
    // The name is set even while the confirmation is hidden, so it is already correct when it
    // appears.
    m_pairedName->setText(m_model->pairedName());
    m_confirmation->setVisible(confirmed);
    m_cards->setVisible(!confirmed);
}

void PairingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when the window is minimised or
    // restored. Only shows and hides caused by the widget or its ancestors reach the model.
    if (!event->spontaneous())
        m_model->shown();
}

void PairingView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_model->hidden();
}

} // namespace tovi::app
