/*
 * Builds the settings window content: a tab bar, a hairline, and a scroll area holding one of four
 * prebuilt tab pages at a time. Each create…Tab function builds its page's widgets and wires them
 * both ways to SettingsSceneModel or its services. User edits call model setters or actions, while
 * model and service signals run small sync lambdas that copy state back into the widgets; each
 * lambda is also run once at build time so the first display is current. Connections use the
 * updated widget as context object, so they end when it is destroyed. showTab, run on the model's
 * tabChanged, swaps the page in the pane and marks the selected tab button.
 */
#include "widgets/settings/SettingsScene.hpp"

#include "core/base/AppVersion.hpp"
#include "core/config/AppConfig.hpp"
#include "core/config/LaunchAtLogin.hpp"
#include "core/design/Font.hpp"
#include "core/mainwindow/StatusSource.hpp"
#include "core/quicksend/QuickSend.hpp"
#include "core/settings/SettingsFields.hpp"
#include "core/updates/UpdaterController.hpp"
#include "widgets/design/CardBackground.hpp"
#include "widgets/design/HairlineDivider.hpp"
#include "widgets/design/StatusDot.hpp"
#include "widgets/design/TSecondaryButton.hpp"
#include "widgets/design/TSegmented.hpp"
#include "widgets/settings/SettingsRow.hpp"
#include "widgets/settings/SettingsSwitch.hpp"
#include "widgets/settings/SettingsTabButton.hpp"
#include "widgets/settings/SettingsTextField.hpp"
#include "widgets/style/SymbolView.hpp"
#include "widgets/style/ThemeScope.hpp"
#include "widgets/style/ThemedLabel.hpp"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace tovi::app {
namespace {

using Tab = SettingsSceneModel::Tab;

// Returns the same pointer with its own static type, so a widget can be named inline where it is
// built and passed straight on.
template<typename T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The 14 left margin lines the hairline up with the row text, whose rows also start 14 in; on the
// right it runs to the card edge.
QWidget* divider()
{
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(14, 0, 0, 0);
    row->addWidget(new HairlineDivider);
    return holder;
}

// A card of rows with a hairline between consecutive ones; nulls are left out.
QWidget* rowsGroup(const QList<QWidget*>& rows)
{
    auto* card = new QWidget;
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Puts a divider only between rows: three rows give row, divider, row, divider, row, and a
    // single row gets none.
    bool first = true;
    for (QWidget* row : rows) {
        if (!first)
            column->addWidget(divider());
        first = false;
        column->addWidget(row);
    }
    // Card background with corner radius 8, the same as freeGroup uses.
    CardBackground::apply(card, 8);
    return card;
}

// The layout is returned without a parent; the caller must install it, as controls does with
// setLayout and freeGroup with addLayout.
QHBoxLayout* hbox(const QList<QWidget*>& widgets)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (QWidget* widget : widgets)
        row->addWidget(widget, 0, Qt::AlignVCenter);
    return row;
}

// Wraps the button row in a widget so several controls can be passed where SettingsRow takes a
// single control.
QWidget* controls(const QList<QWidget*>& widgets)
{
    auto* holder = new QWidget;
    holder->setLayout(hbox(widgets));
    return holder;
}

// A card whose content is a title, an optional explanation and a field row.
QWidget* freeGroup(const QString& title, const QString& explanation, QLayout* fieldRow)
{
    auto* card = new QWidget;
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    column->addWidget(new ThemedLabel(title, Font::tBody(), Theme::textPrimary));
    if (!explanation.isEmpty()) {
        auto* line = new ThemedLabel(explanation, Font::tCaption(), Theme::textTertiary);
        line->setWordWrap(true);
        column->addWidget(line);
    }
    column->addLayout(fieldRow);
    CardBackground::apply(card, 8);
    return card;
}

// Lays the groups out top to bottom with 20 between them; the trailing stretch keeps them at the
// top when the page is shorter than the pane.
QWidget* tabPage(const QList<QWidget*>& groups)
{
    auto* page = new QWidget;
    // Not filling the background lets the scene's canvas fill from paintEvent show through the
    // page.
    page->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);
    for (QWidget* group : groups)
        column->addWidget(group);
    column->addStretch(1);
    return page;
}

// The action is moved into the button; destructive passes straight through to TSecondaryButton.
TSecondaryButton* button(const QString& label, std::function<void()> action, bool destructive = false)
{
    return new TSecondaryButton(label, destructive, std::move(action));
}

// The depth stepper: the value in the monospaced body font, 20 wide, then down and up arrows.
class DepthStepper : public QWidget {
public:
    // Reads and writes the scan depth directly on AppConfig rather than through the model, keeping
    // it within 1 to 6.
    DepthStepper(AppConfig& config)
        : m_config(config)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        m_value = new ThemedLabel(QString(), Font::monoBody(), Theme::textPrimary);
        m_value->setFixedWidth(20);
        m_value->setAlignment(Qt::AlignCenter);
        row->addWidget(m_value);
        m_down = arrow(Qt::DownArrow, -1);
        m_up = arrow(Qt::UpArrow, +1);
        row->addWidget(m_down);
        row->addWidget(m_up);
        // Syncing on scanDepthChanged rather than on click keeps the shown value right whoever
        // changes the depth.
        QObject::connect(&config, &AppConfig::scanDepthChanged, this, [this] { sync(); });
        // Runs after both arrows exist, because sync also enables or disables them.
        sync();
    }
    QToolButton* down() const { return m_down; }
    QToolButton* up() const { return m_up; }

private:
    QToolButton* arrow(Qt::ArrowType type, int step)
    {
        auto* b = new QToolButton;
        b->setArrowType(type);
        b->setAutoRaise(true);
        b->setFixedSize(18, 16);
        b->setObjectName(step > 0 ? QStringLiteral("stepUp") : QStringLiteral("stepDown"));
        QObject::connect(b, &QToolButton::clicked, this, [this, step] {
            // Clamped to 1..6: at depth 6 an up click gives clamp(7, 1, 6) = 6, equal to the
            // current depth, so setScanDepth is not called.
            const int next = std::clamp(m_config.scanDepth() + step, 1, 6);
            if (next != m_config.scanDepth())
                m_config.setScanDepth(next);
        });
        return b;
    }
    void sync()
    {
        const int depth = m_config.scanDepth();
        m_value->setText(QString::number(depth));
        // At the ends of the range the arrow that would leave it is disabled, so a click there
        // cannot happen.
        m_down->setEnabled(depth > 1);
        m_up->setEnabled(depth < 6);
    }

    AppConfig& m_config;
    ThemedLabel* m_value;
    QToolButton* m_down;
    QToolButton* m_up;
};

// The fixed hot-key text on an inset rounded rectangle (radius 4), padded 8 by 3.
class KeyChip : public ThemedLabel {
public:
    explicit KeyChip(const QString& text)
        : ThemedLabel(text, Font::monoBody(), Theme::textPrimary)
    {
        // The margins pad the text inside the painted chip; the fixed policy keeps the chip at its
        // text size.
        setContentsMargins(8, 3, 8, 3);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The inner scope ends this painter before the base paint opens its own, since a
            // widget can only be painted by one active QPainter at a time.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), 4, 4);
            painter.fillPath(shape, ThemeScope::color(this, Theme::inset));
        }
        ThemedLabel::paintEvent(event);
    }
};

} // namespace

SettingsScene::SettingsScene(SettingsSceneModel::Services services, QWidget* parent)
    : QWidget(parent)
    , m_model(new SettingsSceneModel(services, this))
{
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("Tovi Settings"));
    setFixedSize(kSize);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(createTabBar());
    column->addWidget(new HairlineDivider);
    // widgetResizable makes the page follow the viewport width, and with the horizontal bar always
    // off, only vertical scrolling remains.
    m_pane = new QScrollArea;
    m_pane->setFrameShape(QFrame::NoFrame);
    m_pane->setWidgetResizable(true);
    m_pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Both the viewport and the scroll area stay unfilled so the canvas painted by the scene shows
    // behind the page.
    m_pane->viewport()->setAutoFillBackground(false);
    m_pane->setAutoFillBackground(false);
    column->addWidget(m_pane, 1);

    m_pages.insert(int(Tab::general), createGeneralTab());
    m_pages.insert(int(Tab::projects), createProjectsTab());
    m_pages.insert(int(Tab::connection), createConnectionTab());
    m_pages.insert(int(Tab::advanced), createAdvancedTab());
    // Every page is first parented to the scene and hidden; showTab then moves just one into the
    // pane.
    for (QWidget* page : std::as_const(m_pages)) {
        page->setParent(this);
        page->hide();
    }
    // Clicking a tab button only sets the model's tab; the page swap and button marks follow from
    // this signal.
    connect(m_model, &SettingsSceneModel::tabChanged, this, &SettingsScene::showTab);
    // Puts the model's current tab into the pane at construction, before the window is shown.
    showTab();
}

// Pages not in the pane are our children; the one in the pane is the pane's.
SettingsScene::~SettingsScene() = default;

void SettingsScene::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Drafts are refilled on every show, so edits left unsaved when the window was closed are
    // replaced by what the model holds.
    m_model->refillDrafts();
    // The login item is re-read here only when General is the open tab; for other tabs showTab
    // does it when General is chosen.
    if (m_model->tab() == Tab::general)
        m_model->refreshLoginItem();
}

// Fills the whole scene with the theme's canvas color beneath all pages and cards.
void SettingsScene::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), ThemeScope::color(this, Theme::canvas)); }

void SettingsScene::showTab()
{
    const Tab tab = m_model->tab();
    for (auto it = m_tabButtons.cbegin(); it != m_tabButtons.cend(); ++it)
        it.value()->setSelected(it.key() == int(tab));
    // QScrollArea::setWidget deletes a widget it already holds, so the old page is taken out first
    // and reparented to the scene to keep it for later reuse.
    if (QWidget* old = m_pane->takeWidget()) {
        old->hide();
        old->setParent(this);
        old->hide();
    }
    QWidget* page = m_pages.value(int(tab));
    m_pane->setWidget(page);
    page->show();
    // Each tab switch starts its page scrolled to the top.
    m_pane->verticalScrollBar()->setValue(0);
    // The isVisible check skips the refresh during construction, where showEvent does it once the
    // window appears.
    if (tab == Tab::general && isVisible())
        m_model->refreshLoginItem();
}

QWidget* SettingsScene::createTabBar()
{
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(4);
    // Buttons are keyed by int(tab), the same keys as m_pages, so showTab can match a button to
    // the selected tab.
    for (Tab tab : SettingsSceneModel::kTabs) {
        auto* b = new SettingsTabButton(SettingsSceneModel::tabSymbol(tab), SettingsSceneModel::tabLabel(tab),
                                        [this, tab] { m_model->setTab(tab); });
        m_tabButtons.insert(int(tab), b);
        row->addWidget(b);
    }
    row->addStretch(1);
    return bar;
}

QWidget* SettingsScene::createGeneralTab()
{
    SettingsSceneModel::Services& s = m_model->services();

    auto* launchSwitch = named(new SettingsSwitch, "launchSwitch");
    auto* launchRow = new SettingsRow(QStringLiteral("Launch at login"),
                                      settings::launchAtLoginDetail(s.launchAtLogin.status()), launchSwitch);
    auto* launchError = named(new ThemedLabel(QString(), Font::tCaption(), Theme::rose), "launchError");
    launchError->setWordWrap(true);
    launchError->setContentsMargins(14, 0, 14, 10);
    auto* launchBlock = new QWidget;
    auto* launchColumn = new QVBoxLayout(launchBlock);
    launchColumn->setContentsMargins(0, 0, 0, 0);
    launchColumn->setSpacing(0);
    launchColumn->addWidget(launchRow);
    launchColumn->addWidget(launchError);
    // Rebuilds the whole block from the item's status and the model's error each time, so it
    // serves status changes, error changes and the switch's own toggle alike.
    const auto syncLaunch = [this, launchSwitch, launchRow, launchError] {
        LaunchAtLogin& item = m_model->services().launchAtLogin;
        // setOn blocks the switch's signals, so reflecting the status here never re-fires the
        // toggled handler below.
        launchSwitch->setOn(item.status() == LoginItemStatus::enabled);
        launchRow->setDetail(settings::launchAtLoginDetail(item.status()));
        const std::optional<QString> error = m_model->launchAtLoginError();
        launchError->setText(error.value_or(QString()));
        launchError->setVisible(error.has_value());
    };
    // launchBlock as context ends these connections with the block itself.
    connect(&s.launchAtLogin, &LaunchAtLogin::statusChanged, launchBlock, syncLaunch);
    connect(m_model, &SettingsSceneModel::launchAtLoginErrorChanged, launchBlock, syncLaunch);
    connect(launchSwitch, &SettingsSwitch::toggled, launchBlock, [this, syncLaunch](bool on) {
        m_model->setLaunchAtLogin(on);
        syncLaunch(); // the switch shows the real status, also when the call failed
    });
    syncLaunch();

    QList<TSegmented::Option> segments;
    for (const char* value : settings::kAppearanceValues) {
        QString label = QString::fromLatin1(value);
        // Upper-cases only the first letter for the visible label; the lower-case value stays the
        // segment's data.
        label[0] = label[0].toUpper();
        segments.append({QVariant(QString::fromLatin1(value)), label});
    }
    // Starts with no selection; syncAppearance sets the real one just below.
    auto* appearance = named(new TSegmented(segments, QVariant()), "appearancePicker");
    appearance->setFixedWidth(180);
    const auto syncAppearance = [&config = s.config, appearance] {
        const std::optional<QString> segment = settings::appearanceSegment(config.appearance());
        // When the config value has no matching segment, an empty QVariant is passed as the
        // selection.
        appearance->setSelection(segment ? QVariant(*segment) : QVariant());
    };
    connect(&s.config, &AppConfig::appearanceChanged, appearance, syncAppearance);
    // The picker is not updated here; its selection follows through appearanceChanged and
    // syncAppearance.
    connect(appearance, &TSegmented::activated, this,
            [this](const QVariant& value) { m_model->setAppearance(value.toString()); });
    syncAppearance();

    auto* awakeSwitch = named(new SettingsSwitch, "keepAwakeSwitch");
    // Set before the connections; setOn blocks signals, so this initial state does not reach
    // setKeepAwake.
    awakeSwitch->setOn(m_model->keepAwakeOn());
    connect(m_model, &SettingsSceneModel::keepAwakeOnChanged, awakeSwitch,
            [this, awakeSwitch] { awakeSwitch->setOn(m_model->keepAwakeOn()); });
    connect(awakeSwitch, &SettingsSwitch::toggled, this, [this](bool on) { m_model->setKeepAwake(on); });
    auto* awakeRow = new SettingsRow(QStringLiteral("Keep my computer awake for Tovi"), m_model->keepAwakeDetail(),
                                     awakeSwitch);
    awakeRow->setObjectName(QStringLiteral("keepAwakeRow"));
    // The detail follows its own model signal, separate from the switch state.
    connect(m_model, &SettingsSceneModel::keepAwakeDetailChanged, awakeRow,
            [this, awakeRow] { awakeRow->setDetail(m_model->keepAwakeDetail()); });

    UpdaterController& updater = s.updater;
    auto* autoSwitch = named(new SettingsSwitch, "autoUpdatesSwitch");
    auto* autoRow = new SettingsRow(QStringLiteral("Automatic updates"), QString(), autoSwitch);
    autoRow->setObjectName(QStringLiteral("autoUpdatesRow"));
    const auto syncUpdates = [&updater, autoSwitch, autoRow] {
        // The current time is passed on each run so the detail can be worked out against now; it
        // is recomputed only when one of the two updater signals below fires.
        const settings::AutomaticUpdatesRow row = settings::automaticUpdatesRow(updater.unavailableNotice(),
                                                                                updater.automaticallyChecksForUpdates(),
                                                                                updater.lastCheckedAt(),
                                                                                QDateTime::currentDateTime());
        autoSwitch->setOn(row.on);
        // The row decides whether the switch can be used at all, from the updater's unavailable
        // notice among the other inputs.
        autoSwitch->setEnabled(row.enabled);
        autoRow->setDetail(row.detail);
    };
    connect(&updater, &UpdaterController::automaticallyChecksForUpdatesChanged, autoRow, syncUpdates);
    connect(&updater, &UpdaterController::lastCheckedAtChanged, autoRow, syncUpdates);
    connect(autoSwitch, &SettingsSwitch::toggled, autoRow,
            [&updater](bool on) { updater.setAutomaticallyChecksForUpdates(on); });
    syncUpdates();

    return tabPage({
        rowsGroup({launchBlock, new SettingsRow(QStringLiteral("Appearance"),
                                                QStringLiteral("Paper by day, soot by night."), appearance)}),
        // No "Keep in Dock" row: a Linux desktop has no counterpart of a permanent Dock icon.
        rowsGroup({awakeRow}),
        rowsGroup({autoRow, new SettingsRow(QStringLiteral("Check now"), QStringLiteral("Version ") + appVersionString(),
                                            named(button(QStringLiteral("Check for Updates"),
                                                         [&updater] { updater.checkForUpdates(); }),
                                                  "checkUpdatesButton"))}),
    });
}

QWidget* SettingsScene::createProjectsTab()
{
    SettingsSceneModel::Services& s = m_model->services();

    auto* roots = named(new SettingsTextField(QStringLiteral("~/Desktop, ~/Code")), "scanRootsField");
    // textEdited fires only for user typing, not for setText, so syncRoots writing into the field
    // does not feed back into the model.
    connect(roots, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->setScanRootsDraft(text); });
    const auto syncRoots = [this, roots] {
        // The comparison stops an echo of the user's own keystroke from resetting the text and
        // cursor while they type.
        if (roots->text() != m_model->scanRootsDraft()) {
            roots->setText(m_model->scanRootsDraft());
            roots->setCursorPosition(0); // a long list shows its first roots, not the end of its last
        }
    };
    connect(m_model, &SettingsSceneModel::draftsRefilled, roots, syncRoots);
    connect(m_model, &SettingsSceneModel::scanRootsDraftChanged, roots, syncRoots);
    // Saving is explicit: the field only changes the draft, and saveScanRoots acts on it.
    QHBoxLayout* rootsRow = hbox({roots, named(button(QStringLiteral("Save"), [this] { m_model->saveScanRoots(); }),
                                               "saveScanRoots")});

    auto* indexRow = new SettingsRow(QStringLiteral("Index"), settings::indexDetail(s.status.indexedProjectCount()),
                                     named(button(QStringLiteral("Reindex"), [this] { m_model->reindex(); }),
                                           "reindexButton"));
    indexRow->setObjectName(QStringLiteral("indexRow"));
    // The index count is refreshed on every status change, whatever part of the status changed.
    connect(&s.status, &StatusSource::changed, indexRow,
            [&status = s.status, indexRow] { indexRow->setDetail(settings::indexDetail(status.indexedProjectCount())); });

    auto* claude = named(new SettingsTextField(QStringLiteral("/path/to/claude")), "claudeBinField");
    // Unlike the drafts, this field writes straight to the config on each keystroke and has no
    // save button.
    claude->setText(s.config.claudeBin());
    connect(claude, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_model->services().config.setClaudeBin(text); });
    connect(&s.config, &AppConfig::claudeBinChanged, claude, [&config = s.config, claude] {
        // Skips setText when the config already matches, which is the case when the change came
        // from this field's own edit.
        if (claude->text() != config.claudeBin())
            claude->setText(config.claudeBin());
    });

    return tabPage({
        freeGroup(QStringLiteral("Scan roots"),
                  QStringLiteral("Folders Tovi indexes so notes can route to the right repo. Comma-separated."), rootsRow),
        rowsGroup({new SettingsRow(QStringLiteral("Scan depth"),
                                   QStringLiteral("How deep Tovi looks for repos under each root."),
                                   named(new DepthStepper(s.config), "scanDepthStepper")),
                   indexRow}),
        freeGroup(QStringLiteral("Claude binary"), SettingsSceneModel::restartDetail(), hbox({claude})),
    });
}

QWidget* SettingsScene::createConnectionTab()
{
    SettingsSceneModel::Services& s = m_model->services();

    auto* dot = named(new StatusDot(settings::tunnelColor(s.status.tunnelState()), 7), "tunnelDot");
    // Home's neutral mark, for a tunnel that is not installed.
    auto* neutral = named(new SymbolView(QStringLiteral("circle.dotted"), 10, Theme::textTertiary), "tunnelNeutral");
    auto* tunnelRow = new SettingsRow(
        QStringLiteral("Tunnel"), settings::tunnelDetail(s.status.tunnelState()),
        controls({dot, neutral,
                  named(button(QStringLiteral("Restart"), [this] { m_model->restartTunnel(); }), "restartTunnel")}));
    tunnelRow->setObjectName(QStringLiteral("tunnelRow"));
    // Shows either the colored dot or the neutral symbol, never both, depending on the tunnel
    // state.
    const auto syncMark = [&status = s.status, dot, neutral] {
        const bool isNeutral = settings::tunnelMarkNeutral(status.tunnelState());
        dot->setColor(settings::tunnelColor(status.tunnelState()));
        dot->setVisible(!isNeutral);
        neutral->setVisible(isNeutral);
    };
    // Run once before the connection so the first view matches the current tunnel state.
    syncMark();
    connect(&s.status, &StatusSource::changed, tunnelRow, [&status = s.status, syncMark, tunnelRow] {
        syncMark();
        tunnelRow->setDetail(settings::tunnelDetail(status.tunnelState()));
    });

    auto* port = named(new SettingsTextField(QStringLiteral("9876"), SettingsTextField::Kind::port), "portField");
    connect(port, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->setPortDraft(text); });
    // The port field is refilled only when drafts are refilled, not on each draft change, so
    // typing is never overwritten.
    connect(m_model, &SettingsSceneModel::draftsRefilled, port, [this, port] { port->setText(m_model->portDraft()); });
    auto* portRow = new SettingsRow(
        QStringLiteral("Port"), SettingsSceneModel::restartDetail(),
        controls({port, named(button(QStringLiteral("Save"), [this] { m_model->savePort(); }), "savePort")}));

    auto* reveal = named(button(QStringLiteral("Reveal"), [this] { m_model->toggleShowToken(); }), "revealToken");
    auto* hide = named(button(QStringLiteral("Hide"), [this] { m_model->toggleShowToken(); }), "hideToken");
    // The token goes to the application's clipboard through the model.
    auto* copy = named(button(QStringLiteral("Copy"), [this] { m_model->copyToken(*QGuiApplication::clipboard()); }),
                       "copyToken");
    auto* tokenRow = new SettingsRow(QStringLiteral("Bearer token"), QString(), controls({reveal, hide, copy}));
    tokenRow->setObjectName(QStringLiteral("tokenRow"));
    // Reveal and Hide call the same toggle; exactly one of them is visible, chosen by showToken.
    const auto syncToken = [this, tokenRow, reveal, hide] {
        tokenRow->setDetail(m_model->tokenDetail());
        reveal->setVisible(!m_model->showToken());
        hide->setVisible(m_model->showToken());
    };
    connect(m_model, &SettingsSceneModel::showTokenChanged, tokenRow, syncToken);
    // A new token in the config also refreshes the detail, so a regenerated token shows without
    // re-toggling.
    connect(&s.config, &AppConfig::tokenChanged, tokenRow, syncToken);
    syncToken();

    // The final true marks the button destructive.
    auto* regenerate = named(button(
                                 QStringLiteral("Regenerate\u2026"), [this] { m_model->askRegenerate(); }, true),
                             "regenerateToken");
    auto* confirm = named(button(
                              QStringLiteral("Confirm"), [this] { m_model->confirmRegenerate(); }, true),
                          "confirmRegenerate");
    auto* cancel = named(button(QStringLiteral("Cancel"), [this] { m_model->cancelRegenerate(); }), "cancelRegenerate");
    auto* regenerateRow = new SettingsRow(QStringLiteral("Regenerate token"), SettingsSceneModel::regenerateDetail(),
                                          controls({regenerate, confirm, cancel}));
    // Two-step regeneration: Regenerate alone shows until the model is asking for confirmation,
    // then Confirm and Cancel replace it.
    const auto syncRegenerate = [this, regenerate, confirm, cancel] {
        const bool asking = m_model->regenerateConfirm();
        regenerate->setVisible(!asking);
        confirm->setVisible(asking);
        cancel->setVisible(asking);
    };
    connect(m_model, &SettingsSceneModel::regenerateConfirmChanged, regenerateRow, syncRegenerate);
    syncRegenerate();

    auto* url = named(new SettingsTextField(QStringLiteral("https://tovi.example.com")), "urlField");
    connect(url, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->setUrlDraft(text); });
    // Like the port, the URL field follows the model only on a drafts refill; saving goes through
    // savePublicURL.
    connect(m_model, &SettingsSceneModel::draftsRefilled, url, [this, url] { url->setText(m_model->urlDraft()); });

    return tabPage({
        rowsGroup({tunnelRow, portRow}),
        rowsGroup({tokenRow, regenerateRow}),
        freeGroup(QStringLiteral("Public URL override"),
                  QStringLiteral("Auto-detected from the tunnel. You almost never set this by hand."),
                  hbox({url, named(button(QStringLiteral("Save"), [this] { m_model->savePublicURL(); }), "savePublicURL")})),
    });
}

QWidget* SettingsScene::createAdvancedTab()
{
    auto* logsRow = new SettingsRow(QStringLiteral("Logs"), m_model->logsDetail(),
                                    named(button(QStringLiteral("Open Folder"), [this] { m_model->openLogs(); }),
                                          "openLogs"));
    logsRow->setObjectName(QStringLiteral("logsRow"));
    auto* hotKeyRow = new SettingsRow(QStringLiteral("Quick Send hotkey"), m_model->hotKeyDetail(),
                                      named(new KeyChip(QString::fromLatin1(QuickSend::hotKeyText)), "hotKeyChip"));
    hotKeyRow->setObjectName(QStringLiteral("hotKeyRow"));
    connect(m_model, &SettingsSceneModel::hotKeyDetailChanged, hotKeyRow,
            [this, hotKeyRow] { hotKeyRow->setDetail(m_model->hotKeyDetail()); });
    // Marks only this row; the hot-key detail and others keep the default name.
    logsRow->setDetailMayBeCut(); // a folder
    return tabPage({
        rowsGroup({hotKeyRow}),
        rowsGroup({logsRow,
                   new SettingsRow(QStringLiteral("Note archive"), QStringLiteral("Stored on this computer only."),
                                   named(button(QStringLiteral("Show in Folder"), [this] { m_model->revealNotes(); }),
                                         "revealNotes")),
                   new SettingsRow(
                       QStringLiteral("Run onboarding again"), QStringLiteral("Replays the welcome and pairing flow."),
                       named(button(QStringLiteral("Reset"), [this] { m_model->resetOnboarding(); }), "resetOnboarding"))}),
    });
}

} // namespace tovi::app
