/*
 * Runs a fixed-size onboarding window through four steps: welcome, starting, pair and done. All
 * four are built up front and stacked in one column, and only the current one is visible.
 * OnboardingModel holds the rules. The constructor feeds it the current values from the status
 * source, local pairings, health monitor and tray presence, and feeds it again on each of their
 * change signals. The model's own signals then drive syncStep, syncChecks and the done texts back
 * into the widgets. The pairing view exists only while the pair step is current. Wrapped labels
 * get heights measured against fixed widths, so the fixed layout never squeezes them.
 */
#include "widgets/pairing/OnboardingFlow.hpp"

#include "core/config/AppConfig.hpp"
#include "core/design/Font.hpp"
#include "core/mainwindow/StatusSource.hpp"
#include "core/pairing/LocalPairings.hpp"
#include "core/reachability/HealthMonitor.hpp"
#include "core/shell/TrayPresence.hpp"
#include "widgets/design/RoundedFill.hpp"
#include "widgets/design/SmallSpinner.hpp"
#include "widgets/design/TIconButton.hpp"
#include "widgets/design/TMark.hpp"
#include "widgets/design/TPrimaryButton.hpp"
#include "widgets/pairing/PairingView.hpp"
#include "widgets/style/Animations.hpp"
#include "widgets/style/SymbolView.hpp"
#include "widgets/style/ThemeScope.hpp"
#include "widgets/style/ThemedLabel.hpp"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tovi::app {

namespace {

// Steps are 400 wide and the check list 280. A check label therefore wraps at 280 - 14 - 10 = 256
// pixels, after the mark and its gap.
constexpr int kStepMaxWidth = 400;
constexpr int kCheckListWidth = 280;
constexpr int kMarkSize = 14;
constexpr int kMarkSpacing = 10;

// A wrapped label takes the height its lines need at `width`, so the fixed-size window's layout
// never squeezes the rows around it.
void fixWrappedHeight(QLabel* label, int width)
{
    // The height is measured for the text set at the time of the call, so every text change must
    // call this again. setLine, syncChecks and the done-text handlers do so.
    label->setWordWrap(true);
    label->setFixedHeight(label->heightForWidth(width));
}

// One readiness line: the mark (amber exclamation, sage check or a small spinner) and its label.
class CheckLineView final : public QWidget {
public:
    // The row holds both the mark and the spinner box; setLine shows exactly one of them.
    explicit CheckLineView(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(kMarkSpacing);
        m_mark = new SymbolView(QStringLiteral("checkmark.circle.fill"), 14, Theme::sage, this);
        m_mark->setFixedSize(kMarkSize, kMarkSize);
        m_spinnerBox = new QWidget(this);
        m_spinnerBox->setFixedSize(kMarkSize, kMarkSize);
        auto* box = new QVBoxLayout(m_spinnerBox);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(new SmallSpinner(16 * 0.7, Theme::textSecondary, m_spinnerBox), 0, Qt::AlignCenter);
        m_label = new ThemedLabel(QString(), Font::tBody(), Theme::textSecondary, this);
        m_label->setWordWrap(true); // a long line ("Tunnel unavailable — …") continues below
        row->addWidget(m_mark);
        row->addWidget(m_spinnerBox);
        row->addWidget(m_label, 1);
    }

    void setLine(const CheckLine& line)
    {
        m_label->setText(line.label);
        // The label must be set to its new text before this call, because the height is measured
        // from that text at 256 pixels.
        fixWrappedHeight(m_label, kCheckListWidth - kMarkSize - kMarkSpacing);
        // Pending lines stay secondary grey, and settled ones turn primary.
        m_label->setColor(line.mark == CheckMark::spinner ? Theme::textSecondary : Theme::textPrimary);
        m_spinnerBox->setVisible(line.mark == CheckMark::spinner);
        m_mark->setVisible(line.mark != CheckMark::spinner);
        // The symbol changes only for failed and done. For a spinner line the mark is hidden and
        // keeps whatever symbol it had.
        if (line.mark == CheckMark::failed)
            m_mark->setSymbol(QStringLiteral("exclamationmark.circle.fill"), Theme::amber);
        else if (line.mark == CheckMark::done)
            m_mark->setSymbol(QStringLiteral("checkmark.circle.fill"), Theme::sage);
    }

private:
    SymbolView* m_mark;
    QWidget* m_spinnerBox;
    ThemedLabel* m_label;
};

QVBoxLayout* stepColumn(QWidget* step)
{
    // Every step has the same fixed width, so the centred column and the wrap measurements all use
    // 400.
    step->setFixedWidth(kStepMaxWidth); // its content centred within; wrapped lines measure against it
    auto* column = new QVBoxLayout(step);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

ThemedLabel* centredText(const QString& text, const QFont& font, const ThemeColor& color, QWidget* parent)
{
    auto* label = new ThemedLabel(text, font, color, parent);
    label->setAlignment(Qt::AlignHCenter);
    // Only text with a line break, or longer than 40 characters, gets a fixed wrapped height.
    // Example: "Tovi" has 4 characters and keeps its natural one-line height, while the welcome
    // blurb contains '\n' and is fixed at its height for 400 pixels.
    if (text.contains(QLatin1Char('\n')) || text.size() > 40)
        fixWrappedHeight(label, kStepMaxWidth);
    return label;
}

// Returns the proof line.
ThemedLabel* addHeadline(QVBoxLayout* column, QWidget* parent, const QString& title, const QString& proof)
{
    auto* heading = new ThemedLabel(title, Font::system(24, QFont::DemiBold), Theme::textPrimary, parent);
    heading->setAlignment(Qt::AlignHCenter);
    heading->setTracking(-0.4);
    // A title wider than the step is wrapped at 400 and spans the column. A narrower one is
    // centred at its natural width.
    if (heading->fontMetrics().horizontalAdvance(title) > kStepMaxWidth) { // a wide desktop font
        fixWrappedHeight(heading, kStepMaxWidth);
        column->addWidget(heading);
    } else {
        column->addWidget(heading, 0, Qt::AlignHCenter);
    }
    column->addSpacing(8);
    auto* proofLine = centredText(proof, Font::tBody(), Theme::textSecondary, parent);
    column->addWidget(proofLine);
    return proofLine;
}

} // namespace

StepDots::StepDots(int count, int current, QWidget* parent)
    : QWidget(parent)
    , m_count(count)
    , m_current(current)
{
    // The size is fixed at construction from the count, so the count cannot change later.
    setFixedSize(sizeHint());
}

void StepDots::setCurrent(int current)
{
    if (m_current == current)
        return;
    m_current = current;
    update();
}

// Each dot is 6 wide with gaps of 8. Example: 4 dots give 4*6 + 3*8 = 48 × 6. A count of 0 or less
// gives no gap width.
QSize StepDots::sizeHint() const { return QSize(m_count * 6 + std::max(0, m_count - 1) * 8, 6); }

// Dot positions step by 14 (6 + 8), so dot 3 starts at x = 42, matching sizeHint's width.
QRect StepDots::dotRect(int index) const { return QRect(index * 14, 0, 6, 6); }

void StepDots::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < m_count; ++i) {
        // Only the current dot is ember. A current outside 0 to count-1 leaves every dot in
        // hairlineStrong.
        painter.setBrush(ThemeScope::color(this, i == m_current ? Theme::ember : Theme::hairlineStrong));
        painter.drawEllipse(QRectF(dotRect(i)));
    }
}

OnboardingFlow::OnboardingFlow(Sources sources, QWidget* parent)
    : QWidget(parent)
    , m_sources(std::move(sources))
    , m_model(std::make_unique<OnboardingModel>(m_sources.config, m_sources.launchAtLogin, m_sources.windows,
                                                m_sources.clock, [this] { window()->close(); }))
{
    setFixedSize(kSize);
    const StatusSource& status = m_sources.status;
    const auto readStatus = [this, &status] {
        // The running Claude binary is passed only when that function is set; the other values are
        // always read.
        if (m_sources.runningClaudeBin)
            m_model->setRunningClaudeBin(m_sources.runningClaudeBin());
        m_model->setServerStatus(status.serverStatus());
        m_model->setIndexedProjectCount(status.indexedProjectCount());
        m_model->setTunnelState(status.tunnelState());
        m_model->setPairedPhoneNames(status.pairedPhoneNames());
    };
    // readStatus runs once now for the initial values, then again on each changed signal.
    readStatus();
    connect(&status, &StatusSource::changed, this, readStatus);
    LocalPairings& localPairings = m_sources.localPairings;
    m_model->setLanPhoneName(localPairings.lanPhoneName());
    connect(&localPairings, &LocalPairings::pairingSeen, this,
            [this, &localPairings] { m_model->setLanPhoneName(localPairings.lanPhoneName()); });
    m_model->followHealth(m_sources.health);
    TrayPresence& tray = m_sources.tray;
    m_model->setTrayHost(tray.hostPresent());
    connect(&tray, &TrayPresence::changed, this, [this, &tray] { m_model->setTrayHost(tray.hostPresent()); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 20);
    column->setSpacing(0);
    column->addStretch(1);
    // Indices must equal int(OnboardingStep). syncStep shows m_steps[int(current)], and the
    // pairing view is parented to m_steps[2].
    m_steps[0] = createWelcome();
    m_steps[1] = createStarting();
    m_steps[2] = createPair();
    m_steps[3] = createDone();
    for (QWidget* step : m_steps)
        column->addWidget(step, 0, Qt::AlignHCenter);
    column->addStretch(1);
    m_dots = new StepDots(kOnboardingStepCount, 0, this);
    column->addWidget(m_dots, 0, Qt::AlignHCenter);

    // The back button is a direct child placed at (16, 16) outside the layout. raise() keeps it
    // above the steps, and syncStep shows it only on the pair step.
    m_back = new TIconButton(
        QStringLiteral("chevron.left"), QStringLiteral("Back"), 13, [this] { m_model->back(); }, this);
    m_back->move(16, 16);
    m_back->raise();

    connect(m_model.get(), &OnboardingModel::stepChanged, this, &OnboardingFlow::syncStep);
    connect(m_model.get(), &OnboardingModel::checksChanged, this, &OnboardingFlow::syncChecks);
    connect(m_model.get(), &OnboardingModel::doneTitleChanged, this, [this] {
        m_doneTitle->setText(m_model->doneTitle());
        fixWrappedHeight(m_doneTitle, kStepMaxWidth);
    });
    connect(m_model.get(), &OnboardingModel::doneDetailChanged, this, [this] {
        m_doneDetail->setText(m_model->doneDetail());
        fixWrappedHeight(m_doneDetail, kStepMaxWidth);
    });
    connect(m_model.get(), &OnboardingModel::launchAtLoginChanged, this, [this] {
        // Blocking signals stops the programmatic check from emitting toggled, which would call
        // setLaunchAtLogin back into the model.
        const QSignalBlocker block(m_loginBox);
        m_loginBox->setChecked(m_model->launchAtLoginOn());
    });
    // createDone leaves the title empty, so the first title is set and measured here.
    m_doneTitle->setText(m_model->doneTitle());
    fixWrappedHeight(m_doneTitle, kStepMaxWidth);
    // This runs after all steps exist, because both syncs touch the check rows, labels and pages
    // built above.
    syncChecks();
    syncStep();
}

OnboardingFlow::~OnboardingFlow() = default;

bool OnboardingFlow::event(QEvent* event)
{
    // Every activation is reported to the model, then the event gets the normal QWidget handling.
    if (event->type() == QEvent::WindowActivate)
        m_model->windowActivated();
    return QWidget::event(event);
}

QWidget* OnboardingFlow::backButton() const { return m_back; }


QWidget* OnboardingFlow::createWelcome()
{
    auto* step = new QWidget(this);
    auto* column = stepColumn(step);
    column->addWidget(new TMark(64, Theme::textPrimary, step), 0, Qt::AlignHCenter);
    column->addSpacing(24);
    auto* name = centredText(QStringLiteral("Tovi"), Font::system(30, QFont::DemiBold), Theme::textPrimary, step);
    name->setTracking(-0.5);
    column->addWidget(name, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    column->addWidget(centredText(QStringLiteral("Notes that act."), Font::system(15), Theme::ember, step), 0,
                      Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(centredText(QStringLiteral("Write a note on your phone. It runs on this computer —\n"
                                                 "in your real repos, with your approval."),
                                  Font::tBody(), Theme::textSecondary, step));
    column->addSpacing(28);
    column->addWidget(new TPrimaryButton(
                          QStringLiteral("Set up"), true, false, [this] { m_model->setUp(); }, step),
                      0, Qt::AlignHCenter);
    return step;
}

QWidget* OnboardingFlow::createStarting()
{
    auto* step = new QWidget(this);
    auto* column = stepColumn(step);
    m_startingPromise = addHeadline(column, step, QStringLiteral("Starting Tovi on this computer"),
                                    m_model->startingPromise());
    m_startingPromise->setObjectName(QStringLiteral("startingPromise"));
    column->addSpacing(28);

    m_checkList = new QWidget(step);
    m_checkList->setFixedWidth(kCheckListWidth);
    auto* checks = new QVBoxLayout(m_checkList);
    checks->setContentsMargins(0, 0, 0, 0);
    checks->setSpacing(14);
    // The four rows are CheckLineViews stored as plain widgets; syncChecks casts them back.
    for (QWidget*& row : m_checkRows) {
        row = new CheckLineView(m_checkList);
        checks->addWidget(row);
    }
    m_claudeHint = new ThemedLabel(m_model->claudeHint(), Font::tCaption(), Theme::textTertiary, m_checkList);
    fixWrappedHeight(m_claudeHint, kCheckListWidth);
    checks->addSpacing(2); // below the fourth line, besides the spacing
    checks->addWidget(m_claudeHint);
    column->addWidget(m_checkList, 0, Qt::AlignHCenter);

    column->addSpacing(28);
    m_loginBox = new QCheckBox(QStringLiteral("Launch Tovi at login"), step);
    m_loginBox->setFont(Font::tSecondary());
    QPalette palette = m_loginBox->palette();
    // The ember highlight is read once here, so it is not updated afterward.
    palette.setColor(QPalette::Highlight, ThemeScope::color(this, Theme::ember));
    m_loginBox->setPalette(palette);
    connect(m_loginBox, &QCheckBox::toggled, this, [this](bool on) { m_model->setLaunchAtLogin(on); });
    column->addWidget(m_loginBox, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    column->addWidget(new TPrimaryButton(
                          QStringLiteral("Continue"), true, false, [this] { m_model->continueToPair(); }, step),
                      0, Qt::AlignHCenter);
    return step;
}

QWidget* OnboardingFlow::createPair()
{
    auto* step = new QWidget(this);
    auto* column = stepColumn(step);
    addHeadline(column, step, QStringLiteral("Pair your phone"),
                QStringLiteral("Scan with the Tovi app on your phone. The key never leaves your devices."));
    column->addSpacing(24);
    // This slot stays empty until syncStep adds the PairingView on entering the pair step.
    m_pairSlot = new QVBoxLayout;
    m_pairSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_pairSlot);
    return step;
}

QWidget* OnboardingFlow::createDone()
{
    auto* step = new QWidget(this);
    auto* column = stepColumn(step);
    auto* circle = new RoundedFill(Theme::sageTint, -1, step);
    circle->setFixedSize(72, 72);
    auto* inCircle = new QVBoxLayout(circle);
    inCircle->setContentsMargins(0, 0, 0, 0);
    inCircle->addWidget(new SymbolView(QStringLiteral("checkmark"), 28, Theme::sage, circle), 0, Qt::AlignCenter);
    column->addWidget(circle, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    m_doneTitle = centredText(QString(), Font::system(20, QFont::DemiBold), Theme::textPrimary, step);
    // The empty title skipped the wrap in centredText, so wrapping is turned on here. Its height
    // is fixed in the constructor and on each title change.
    m_doneTitle->setWordWrap(true);
    column->addWidget(m_doneTitle);
    column->addSpacing(12);
    m_doneDetail = centredText(m_model->doneDetail(), Font::tBody(), Theme::textSecondary, step);
    m_doneDetail->setObjectName(QStringLiteral("doneDetail"));
    column->addWidget(m_doneDetail);
    column->addSpacing(28);
    column->addWidget(new TPrimaryButton(
                          QStringLiteral("Open Tovi"), true, false, [this] { m_model->openTovi(); }, step),
                      0, Qt::AlignHCenter);
    return step;
}

void OnboardingFlow::syncStep()
{
    const OnboardingStep current = m_model->step();
    // The view is created only on entering the pair step, as a child of that step. It is fed the
    // local pairings, and its paired callback reports back to the model.
    if (current == OnboardingStep::pair && !m_pairingView) {
        m_pairingView = new PairingView(
            m_sources.config, m_sources.rendezvous, m_sources.status, m_sources.clock, m_sources.pairing,
            [this] { m_model->paired(); }, m_steps[2]);
        m_pairingView->model().acceptLocalPairings(m_sources.localPairings);
        m_pairSlot->addWidget(m_pairingView, 0, Qt::AlignHCenter);
    } else if (current != OnboardingStep::pair && m_pairingView) {
        m_pairingView->hide();
        // Deletion is deferred to the event loop, so the view still exists if this step change
        // came from inside its own paired callback.
        m_pairingView->deleteLater();
        m_pairingView = nullptr;
    }
    for (int i = 0; i < kOnboardingStepCount; ++i)
        m_steps[i]->setVisible(i == int(current));
    m_back->setVisible(current == OnboardingStep::pair);
    m_dots->setCurrent(int(current));
    // Each sync that lands on the starting step asks the model to check readiness again.
    if (current == OnboardingStep::starting)
        m_model->recheck();

    QWidget* shown = m_steps[int(current)];
    // There is no fade when animations are off or the window is not yet shown, as during the
    // constructor's first sync. Any effect left from an earlier fade is removed.
    if (Animations::off() || !isVisible()) {
        shown->setGraphicsEffect(nullptr);
        return;
    }
    auto* fade = new QGraphicsOpacityEffect(shown);
    // Setting a new effect replaces an earlier one, so a fade still running on this step is
    // dropped.
    shown->setGraphicsEffect(fade);
    auto* animation = new QPropertyAnimation(fade, "opacity", fade);
    animation->setDuration(150);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(Animations::easeOut());
    // Once the 150 ms fade ends, the effect is removed so the step paints directly.
    connect(animation, &QPropertyAnimation::finished, shown, [shown] { shown->setGraphicsEffect(nullptr); });
    animation->start();
}

void OnboardingFlow::syncChecks()
{
    const std::vector<CheckLine> lines = m_model->lines();
    // At most four lines are applied, one per row. Extra lines are ignored, and rows with no line
    // keep their previous content.
    for (std::size_t i = 0; i < lines.size() && i < 4; ++i)
        static_cast<CheckLineView*>(m_checkRows[i])->setLine(lines[i]);
    // The hint is re-set and re-measured only when its text actually changed.
    if (m_claudeHint->text() != m_model->claudeHint()) {
        m_claudeHint->setText(m_model->claudeHint());
        fixWrappedHeight(m_claudeHint, kCheckListWidth);
    }
    m_claudeHint->setVisible(m_model->showsClaudeHint());
    m_startingPromise->setText(m_model->startingPromise());
}

void OnboardingFlow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shows from the window system, such as un-minimizing, are skipped. Only the application's own
    // show reports to the model and re-reads the login setting.
    if (event->spontaneous())
        return;
    m_model->windowShown();
    const QSignalBlocker block(m_loginBox);
    m_loginBox->setChecked(m_model->launchAtLoginOn());
}

// The whole window is filled with the theme's canvas colour before the children paint.
void OnboardingFlow::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), ThemeScope::color(this, Theme::canvas)); }

} // namespace tovi::app
