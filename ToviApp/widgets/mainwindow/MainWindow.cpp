/*
 * Builds the main window's sidebar, menu bar and right-hand column, and keeps them in step with
 * the navigation state, the status source and the caller's sources. The constructor creates the
 * model first, because the connections and the first refreshState call rely on it. refreshState
 * then redraws the sidebar badges, the health dot and word, the degraded banner, the update pill
 * and the Quick Send hint. Section views come from the caller's factories only while the window is
 * shown. A view or banner being replaced is retired, which deletes it later in the event loop.
 * Showing the window starts model polling, and a non-spontaneous hide stops polling and drops the
 * view.
 */
#include "widgets/mainwindow/MainWindow.hpp"

#include "core/design/Font.hpp"
#include "core/design/Theme.hpp"
#include "core/mainwindow/AppNavigation.hpp"
#include "core/mainwindow/StatusSource.hpp"
#include "core/quicksend/QuickSend.hpp"
#include "widgets/design/BreathingDot.hpp"
#include "widgets/design/DegradedBanner.hpp"
#include "widgets/design/HairlineDivider.hpp"
#include "widgets/design/TEmptyState.hpp"
#include "widgets/design/TMark.hpp"
#include "widgets/mainwindow/SidebarActionRow.hpp"
#include "widgets/mainwindow/SidebarNavRow.hpp"
#include "widgets/mainwindow/UpdatePill.hpp"
#include "widgets/style/Animations.hpp"
#include "widgets/style/ThemeScope.hpp"
#include "widgets/style/ThemedLabel.hpp"

#include <QAction>
#include <QActionEvent>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace tovi::app {

namespace {

// Length in milliseconds of the update pill's fade, in either direction.
constexpr int kPillFadeMs = 200;

// A plain widget filled with one Theme colour.
class Fill final : public QWidget {
public:
    // Keeps the ThemeColor and looks it up through ThemeScope on each paint, so the fill follows
    // the theme in effect for this widget.
    Fill(const ThemeColor& colour, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_colour(colour)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), ThemeScope::color(this, m_colour)); }

private:
    ThemeColor m_colour;
};

// Takes a widget out of the window now and deletes it once control is back in the event loop,
// since the widget may be the one whose event is being handled (a section view that switches the
// section, a banner whose action changes what the banner shows).
void retire(QWidget* widget)
{
    // The widget is only removed from a layout when its parent has one. A parentless widget is
    // just hidden and scheduled for deletion.
    if (auto* layout = widget->parentWidget() ? widget->parentWidget()->layout() : nullptr)
        layout->removeWidget(widget);
    widget->hide();
    widget->deleteLater();
}

// The tone is matched by the address of Theme::rose. Any other colour, or a null one, gives the
// amber banner.
DegradedBanner::Tone toneOf(const MainWindowModel::Banner& banner)
{
    return banner.tone == &Theme::rose ? DegradedBanner::Tone::rose : DegradedBanner::Tone::amber;
}

} // namespace

MainWindow::MainWindow(Sources sources, QWidget* parent)
    : QWidget(parent)
    , m_sources(std::move(sources))
{
    // The model is created before any connection or refresh below, since both reach it through
    // m_model.
    m_model = new MainWindowModel(m_sources.clock, m_sources.fetchPairedStatus, m_sources.fetchPairedPhones, this);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    setAttribute(Qt::WA_StyledBackground, false);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // This must run before setMenuBar, because buildMenu is what creates m_menuBar.
    buildMenu();
    outer->setMenuBar(m_menuBar);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    outer->addLayout(row, 1);
    // The sidebar has a fixed width, and the right column has stretch 1, so all extra width goes
    // to the column holding the banner and section view.
    row->addWidget(buildSidebar());
    row->addWidget(new HairlineDivider(true));
    auto* right = new QWidget;
    m_column = new QVBoxLayout(right);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    row->addWidget(right, 1);

    // The selection always follows the navigation state. The view is only rebuilt while the window
    // is shown; a hidden window gets its view in showEvent.
    connect(&m_sources.nav, &AppNavigation::sectionChanged, this, [this] {
        for (SidebarNavRow* navRow : m_rows)
            navRow->setSelectedSection(navRow->section() == m_sources.nav.section());
        if (m_shown)
            showSection();
    });
    connect(m_model, &MainWindowModel::reconnectingChanged, this, &MainWindow::updateBanner);
    // The model sees the new tunnel state before refreshState runs, so the banner reads an
    // up-to-date reconnecting flag.
    connect(&m_sources.status, &StatusSource::changed, this, [this] {
        m_model->tunnelStateChanged(m_sources.status.tunnelState());
        refreshState();
    });
    // When observe is absent, note count, version and hot key changes only appear at the next
    // refresh from another trigger.
    if (m_sources.observe)
        m_sources.observe(this, [this] { refreshState(); });
    // Fills badges, status, banner and pill before the first show.
    refreshState();
}

MainWindow::~MainWindow() = default;

QWidget* MainWindow::buildSidebar()
{
    m_sidebar = new Fill(Theme::sidebar);
    m_sidebar->setFixedWidth(kSidebarWidth);
    auto* column = new QVBoxLayout(m_sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* brand = new QHBoxLayout;
    brand->setContentsMargins(14, 46, 0, 20);
    brand->setSpacing(9);
    brand->addWidget(new TMark(16, Theme::textPrimary), 0, Qt::AlignVCenter);
    brand->addWidget(new ThemedLabel(QStringLiteral("Tovi"), Font::system(15, QFont::DemiBold), Theme::textPrimary), 0,
                     Qt::AlignVCenter);
    brand->addStretch(1);
    column->addLayout(brand);

    auto* pillBox = new QVBoxLayout;
    pillBox->setContentsMargins(10, 0, 10, 12);
    // The pill starts hidden. Only updatePillState shows it, either directly or through a fade.
    m_pill = new UpdatePill([this] {
        if (m_sources.showPendingUpdate)
            m_sources.showPendingUpdate();
    });
    pillBox->addWidget(m_pill);
    m_pill->setVisible(false);
    column->addLayout(pillBox);

    auto* list = new QWidget;
    m_sectionList = new QVBoxLayout(list);
    m_sectionList->setContentsMargins(10, 0, 10, 0);
    m_sectionList->setSpacing(2);
    // Rows follow kAllMainSections order. A click only sets the navigation section, and the
    // sectionChanged handler moves the selection. m_rows is kept so that badges and selection can
    // be updated later.
    for (MainSection section : kAllMainSections) {
        auto* navRow = new SidebarNavRow(
            section, m_sources.nav.section() == section, std::nullopt,
            [this, section] { m_sources.nav.setSection(section); }, list);
        m_sectionList->addWidget(navRow);
        m_rows.push_back(navRow);
    }
    column->addWidget(list);
    column->addStretch(1);

    auto* footer = new QVBoxLayout;
    footer->setContentsMargins(10, 0, 10, 14);
    footer->setSpacing(4);
    // The row is named so it can be found by object name. Whether its key hint is offered is set
    // later by updateHotKeyHint.
    m_quickSendRow = new SidebarActionRow(QStringLiteral("square.and.pencil"), QStringLiteral("Quick Send"),
                                          QString::fromLatin1(QuickSend::hotKeyText), Theme::ember, [this] {
                                              if (m_sources.requestQuickSend)
                                                  m_sources.requestQuickSend();
                                          });
    m_quickSendRow->setObjectName(QStringLiteral("quickSendRow"));
    footer->addWidget(m_quickSendRow);
    footer->addWidget(new SidebarActionRow(QStringLiteral("gearshape"), QStringLiteral("Settings"),
                                           QStringLiteral("Ctrl+,"), Theme::textSecondary, [this] {
                                               if (m_sources.openWindow)
                                                   m_sources.openWindow(QStringLiteral("settings"));
                                           }));
    // The status line holds word, stretch and version. updateStatus inserts the dot at index 0,
    // ahead of the word.
    m_statusLine = new QWidget;
    auto* status = new QHBoxLayout(m_statusLine);
    status->setContentsMargins(12, 8, 12, 0);
    status->setSpacing(7);
    m_statusWord = new ThemedLabel(QString(), Font::tCaption(), Theme::textSecondary);
    auto* version = new ThemedLabel(QStringLiteral("v") + m_sources.version, Font::monoMeta(), Theme::textTertiary);
    // Plain text, so the version string is never read as rich text.
    version->setTextFormat(Qt::PlainText);
    status->addWidget(m_statusWord, 0, Qt::AlignVCenter);
    status->addStretch(1);
    status->addWidget(version, 0, Qt::AlignVCenter);
    footer->addWidget(m_statusLine);
    column->addLayout(footer);
    return m_sidebar;
}

void MainWindow::buildMenu()
{
    m_menuBar = new QMenuBar(this);
    // Without a tray host the window is the only place left to quit from.
    m_appMenu = m_menuBar->addMenu(QStringLiteral("Tovi"));
    m_quitAction = m_appMenu->addAction(QStringLiteral("Quit Tovi"));
    m_quitAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    // The key only works while this window is the active one.
    m_quitAction->setShortcutContext(Qt::WindowShortcut);
    // Queued: the application does not quit from inside the menu's own signal.
    connect(m_quitAction, &QAction::triggered, this, [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_sources.quit)
                    m_sources.quit();
            },
            Qt::QueuedConnection);
    });
    // With no tray pointer, nothing is connected. updateQuitItem then treats the tray host as
    // present and keeps the Quit item hidden.
    if (m_sources.tray)
        connect(m_sources.tray, &TrayPresence::changed, this, &MainWindow::updateQuitItem);
    updateQuitItem();
    QMenu* go = m_menuBar->addMenu(QStringLiteral("Go"));
    // Numbering starts at 1: the first section in kAllMainSections gets Ctrl+1, the second Ctrl+2,
    // and so on.
    int index = 1;
    for (MainSection section : kAllMainSections) {
        QAction* action = go->addAction(title(section));
        action->setShortcut(QKeySequence(QStringLiteral("Ctrl+%1").arg(index++)));
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, section] { m_sources.nav.setSection(section); });
    }
    go->addSeparator();
    QAction* search = go->addAction(QStringLiteral("Search"));
    search->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));
    connect(search, &QAction::triggered, this, [this] { m_sources.nav.requestSearchFocus(); });
    // The footer's hint: Ctrl+, opens Settings from this window (unless the application's own
    // Settings key is added to the window, see actionEvent).
    m_settingsAction = new QAction(QStringLiteral("Settings"), this);
    m_settingsAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    connect(m_settingsAction, &QAction::triggered, this, [this] {
        if (m_sources.openWindow)
            m_sources.openWindow(QStringLiteral("settings"));
    });
    // Adding the action to the window makes its key live, and actionEvent may take it off again.
    addAction(m_settingsAction);
}

void MainWindow::updateQuitItem()
{
    // Example: a null tray gives noTray false and hides the menu; a tray that reports no host
    // gives true and shows it.
    const bool noTray = m_sources.tray && !m_sources.tray->hostPresent();
    m_appMenu->menuAction()->setVisible(noTray);
    m_quitAction->setVisible(noTray); // a hidden action's key is off too
}

void MainWindow::actionEvent(QActionEvent* event)
{
    // The addAction call in buildMenu already raises ActionAdded, after m_quitAction exists, so
    // the quit check below can use it. The action != m_settingsAction test keeps the window's own
    // Settings action from removing itself.
    QWidget::actionEvent(event);
    // Two actions with one key in a window make the key ambiguous, and then neither fires.
    if (event->type() == QEvent::ActionAdded && m_settingsAction && event->action() != m_settingsAction
        && event->action()->shortcut() == m_settingsAction->shortcut())
        removeAction(m_settingsAction);
    // The application's own Ctrl+Q quits the same way: the menu item then only shows the key.
    if (event->type() == QEvent::ActionAdded && event->action() != m_quitAction
        && event->action()->shortcut() == m_quitAction->shortcut())
        m_quitAction->setShortcutContext(Qt::WidgetShortcut);
}

void MainWindow::refreshState()
{
    // If noteCount is absent, the badge is computed with zero notes.
    const std::size_t notes = m_sources.noteCount ? m_sources.noteCount() : 0;
    const std::size_t phones = std::size_t(m_sources.status.pairedPhoneNames().size());
    for (SidebarNavRow* navRow : m_rows)
        navRow->setBadge(MainWindowModel::badge(navRow->section(), notes, phones));
    updateStatus();
    updateBanner();
    updatePillState();
    updateHotKeyHint();
}

void MainWindow::updateHotKeyHint()
{
    if (!m_quickSendRow || !m_sources.hotKeyState)
        return;
    // Without a hotKeyState source the row keeps the hint state it was built with.
    const HotKeyState state = m_sources.hotKeyState();
    m_quickSendRow->setHintOffered(state.registered(), state.sidebarToolTip());
}

void MainWindow::updateStatus()
{
    const MainWindowModel::StatusLine line = MainWindowModel::statusLine(m_sources.status.healthStatus());
    // The word is always set. The dot is only rebuilt when its breathing flag or its colour
    // (compared by address) changes, so an unchanged health status keeps the same dot and any
    // running animation.
    m_statusWord->setText(line.word);
    if (m_dot && m_dotBreathing == line.breathing && m_dotColour == line.colour)
        return;
    auto* layout = static_cast<QHBoxLayout*>(m_statusLine->layout());
    // The old dot is destroyed right away, and its replacement takes index 0 in the status line.
    delete m_dot;
    m_dot = line.breathing ? new BreathingDot(*line.colour, 6) : new StatusDot(*line.colour, 6);
    layout->insertWidget(0, m_dot, 0, Qt::AlignVCenter);
    m_dotBreathing = line.breathing;
    m_dotColour = line.colour;
}

void MainWindow::updateBanner()
{
    const auto wanted = MainWindowModel::banner(m_sources.status.tunnelState(), m_sources.status.serverStatus(),
                                                m_model->reconnecting());
    // A banner of the same kind is kept and only its acting flag is updated. A different kind, or
    // none wanted, retires it for deferred deletion.
    if (m_banner && (!wanted || wanted->kind != m_bannerKind)) {
        // Later: this often runs inside the banner's own click (Start and Reconnect change the
        // states it shows at once).
        retire(m_banner);
        m_banner = nullptr;
        m_bannerKind.reset();
    }
    if (!wanted)
        return;
    if (m_banner) {
        m_banner->setActing(wanted->acting);
        return;
    }
    const MainWindowModel::BannerKind kind = wanted->kind;
    // The callback captures the kind by value. tunnelDown reconnects; any other kind starts the
    // server if a startServer source is given.
    m_banner = new DegradedBanner(wanted->message, wanted->actionLabel, toneOf(*wanted), wanted->acting, [this, kind] {
        if (kind == MainWindowModel::BannerKind::tunnelDown)
            reconnect();
        else if (m_sources.startServer)
            m_sources.startServer();
    });
    m_bannerKind = kind;
    // Index 0 places the banner above the section view in the right column.
    m_column->insertWidget(0, m_banner);
}

QPropertyAnimation* MainWindow::pillFade() const { return m_pillFade.data(); }

void MainWindow::updatePillState()
{
    // If there is no availableVersion source, the pill counts as unwanted.
    const std::optional<QString> version = m_sources.availableVersion ? m_sources.availableVersion() : std::nullopt;
    if (version)
        static_cast<UpdatePill*>(m_pill)->setVersion(*version);
    const bool wanted = version.has_value();
    // The version text is refreshed on every call, but a fade only starts when wanted flips.
    if (wanted == m_pillWanted)
        return;
    m_pillWanted = wanted;
    // A fade still running is taken over from the opacity it reached.
    double from = wanted ? 0.0 : 1.0;
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_pill->graphicsEffect()))
        from = effect->opacity();
    if (m_pillFade)
        m_pillFade->stop(); // deletes it, without its finished()
    // With animations off, no effect is left on the pill, and visibility switches at once.
    if (Animations::off()) {
        m_pill->setGraphicsEffect(nullptr);
        m_pill->setVisible(wanted);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(m_pill);
    effect->setOpacity(from);
    m_pill->setGraphicsEffect(effect);
    // The pill stays visible during either fade. The finished handler removes the effect and sets
    // the final visibility.
    m_pill->setVisible(true);
    auto* fade = new QPropertyAnimation(effect, "opacity", m_pill);
    fade->setDuration(kPillFadeMs);
    fade->setStartValue(from);
    fade->setEndValue(wanted ? 1.0 : 0.0);
    fade->setEasingCurve(Animations::easeOut());
    connect(fade, &QPropertyAnimation::finished, m_pill, [this, wanted] {
        m_pill->setGraphicsEffect(nullptr);
        m_pill->setVisible(wanted);
    });
    // The QPointer goes null when DeleteWhenStopped deletes the animation, which is how pillFade
    // reports that no fade is running.
    m_pillFade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void MainWindow::reconnect()
{
    // Ignores a second click while a reconnect is under way, and any click when there is no
    // reconnect source.
    if (m_model->reconnecting() || !m_sources.reconnect)
        return;
    m_model->beginReconnect();
    // The tunnel keeps this callback for every later URL, also after this window is gone: it
    // reaches the model only while it lives.
    QPointer<MainWindowModel> model(m_model);
    // Only the QPointer is captured, never this. The queued call on the application object brings
    // the model update onto the GUI thread, whichever thread onURL runs on.
    m_sources.reconnect([model](const QString&) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [model] {
                if (model)
                    model->endReconnect();
            },
            Qt::QueuedConnection);
    });
    // A restart that fails at once (no tunnel program) gives the button back at once.
    if (m_model)
        m_model->tunnelStateChanged(m_sources.status.tunnelState());
}

void MainWindow::showSection()
{
    // The old view is retired before the factory runs, so the old and new views never sit in the
    // column together.
    if (m_view) {
        retire(m_view);
        m_view = nullptr;
    }
    const MainSection section = m_sources.nav.section();
    const auto found = m_sources.views.find(section);
    // A section with no factory, an empty function or a factory that returns null gets the
    // placeholder view.
    QWidget* view = found != m_sources.views.end() && found->second ? found->second() : nullptr;
    if (!view)
        view = new TEmptyState(symbol(section), title(section), QStringLiteral("This section is on its way."));
    view->setObjectName(QStringLiteral("section-") + rawValue(section));
    m_view = view;
    // Stretch 1 gives the view all the height under the banner.
    m_column->addWidget(view, 1);
    view->show(); // at once, not at the next turn of the event loop: a search request may follow
    // A 160 ms fade from 0 to 1. The opacity effect is removed once the fade ends, so the view
    // paints without it afterwards.
    if (!Animations::off()) {
        auto* effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
        auto* fade = new QPropertyAnimation(effect, "opacity", view);
        fade->setDuration(160);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->setEasingCurve(Animations::easeOut());
        connect(fade, &QPropertyAnimation::finished, view, [view] { view->setGraphicsEffect(nullptr); });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show after construction, or after a real hide, does this work. Restoring from
    // minimise finds m_shown still true.
    if (m_shown)
        return;
    m_shown = true;
    // Order: notes are refreshed first, then the view is built, then badges and status are
    // redrawn, and polling starts last.
    if (m_sources.refreshNotes)
        m_sources.refreshNotes();
    showSection();
    refreshState();
    m_model->startPolling();
}

void MainWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous() || !m_shown)
        return; // minimised: the content stays
    // On close, ending the reconnect clears the Reconnect state for the next show. The view is
    // dropped, and showEvent rebuilds it.
    m_shown = false;
    m_model->stopPolling();
    m_model->endReconnect();
    if (m_view) {
        retire(m_view);
        m_view = nullptr;
    }
}

// The window draws the theme's canvas colour behind the sidebar and column.
void MainWindow::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), ThemeScope::color(this, Theme::canvas)); }

QStringList MainWindow::visibleTexts() const
{
    QStringList texts;
    // Includes only labels that are visible relative to this window and have non-empty text.
    for (const QLabel* label : findChildren<QLabel*>())
        if (label->isVisibleTo(this) && !label->text().isEmpty())
            texts << label->text();
    return texts;
}

} // namespace tovi::app
