/*
 * Builds the home screen: a scrolling column with a header (greeting and ambient line) above a
 * stacked page. The page shows either the empty state or the feed with a side rail holding a stats
 * card and a status card. Text and grouping come from HomeModel functions fed by NotesLibrary,
 * StatusSource and Clock. Each change signal rebuilds only the part it affects, by clearing that
 * layout and creating fresh widgets. While the view is shown, a chain of one-minute ticks
 * refreshes the reference time and the header, and regroups the feed when the local day changes.
 * The accessors at the end read the built widgets back through findChildren.
 */
#include "widgets/mainwindow/HomeView.hpp"

#include "core/archive/NotesLibrary.hpp"
#include "core/base/Clock.hpp"
#include "core/design/Font.hpp"
#include "core/design/Theme.hpp"
#include "core/mainwindow/AppNavigation.hpp"
#include "core/mainwindow/StatusSource.hpp"
#include "widgets/design/BreathingDot.hpp"
#include "widgets/design/CardBackground.hpp"
#include "widgets/design/HairlineDivider.hpp"
#include "widgets/design/MicroLabel.hpp"
#include "widgets/design/RunRow.hpp"
#include "widgets/design/StatusDot.hpp"
#include "widgets/design/TEmptyState.hpp"
#include "widgets/style/SymbolView.hpp"
#include "widgets/style/ThemeScope.hpp"
#include "widgets/style/ThemedLabel.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tovi::app {

namespace {

constexpr std::chrono::seconds kMinute{60};

// Empties a layout from the front, recursing into nested layouts, and frees every item.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Later: the click that led here may still be running in one of these rows.
            widget->hide();
            // Detached at once, so the findChildren accessors stop seeing the old widgets even
            // before they are deleted.
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (QLayout* inner = item->layout())
            clearLayout(inner);
        // For a nested layout the item is the layout itself, so this frees it after it has been
        // emptied; for a widget it frees only the wrapper.
        delete item;
    }
}

// A widget painted with no background of its own (the canvas shows through).
QWidget* plain()
{
    auto* widget = new QWidget;
    widget->setAutoFillBackground(false);
    return widget;
}

} // namespace

HomeView::HomeView(NotesLibrary& library, StatusSource& sources, AppNavigation& nav, Clock& clock, DesktopPort& desktop,
                   QWidget* parent)
    : QWidget(parent)
    , m_library(library)
    , m_sources(sources)
    , m_nav(nav)
    , m_clock(clock)
    , m_desktop(desktop)
    , m_minute(clock.now())
{
    setObjectName(QStringLiteral("home"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // With horizontal scrolling off and the content resizable, the content follows the viewport's
    // width and scrolls only vertically.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Transparent so the canvas painted by paintEvent shows through.
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    QWidget* content = plain();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(createHeader());

    m_pages = new QStackedWidget;
    m_emptyHolder = plain();
    auto* emptyColumn = new QVBoxLayout(m_emptyHolder);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    // The first page holds the empty state, which updateEmptyState replaces as needed.
    m_pages->addWidget(m_emptyHolder);

    m_feedRow = plain();
    auto* row = new QHBoxLayout(m_feedRow);
    row->setContentsMargins(24, 0, 24, 24);
    row->setSpacing(28);
    m_feed = plain();
    m_feed->setObjectName(QStringLiteral("feed"));
    m_feedLayout = new QVBoxLayout(m_feed);
    m_feedLayout->setContentsMargins(0, 0, 0, 0);
    m_feedLayout->setSpacing(18);
    // The feed takes all spare width and the rail keeps its fixed width. Top alignment stops the
    // shorter column from being stretched to the taller one's height.
    row->addWidget(m_feed, 1, Qt::AlignTop);
    row->addWidget(createRail(), 0, Qt::AlignTop);
    m_pages->addWidget(m_feedRow);
    column->addWidget(m_pages, 1);
    scroll->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turned it on; the canvas shows through

    // A new list takes a fresh reference time, so a run newer than the minute clock never reads as
    // in the future.
    connect(&m_library, &NotesLibrary::recentRunsChanged, this, [this] {
        m_minute = m_clock.now();
        rebuildFeed();
        updatePage();
    });
    // The ambient line compares the last action time with m_minute, so the minute is refreshed
    // first.
    connect(&m_library, &NotesLibrary::statsChanged, this, [this] {
        m_minute = m_clock.now();
        updateHeader();
        rebuildStats();
    });
    // The sources feed the header's daemon state, the status card and the empty state's Connect
    // Phone button.
    connect(&m_sources, &StatusSource::changed, this, [this] {
        updateHeader();
        rebuildStatus();
        updateEmptyState();
    });
    // The same steps the signals run, in the same order; updatePage comes after rebuildFeed.
    updateHeader();
    rebuildFeed();
    rebuildStats();
    rebuildStatus();
    updateEmptyState();
    updatePage();
}

// Stops the pending tick, whose callback holds this.
HomeView::~HomeView() { m_clock.cancelTimer(m_timer); }

QWidget* HomeView::createHeader()
{
    QWidget* header = plain();
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(24, 30, 24, 22);
    column->setSpacing(4);
    // Left empty until updateHeader sets the text.
    m_greeting = new ThemedLabel(QString(), Font::system(26, QFont::DemiBold), Theme::textPrimary);
    m_greeting->setObjectName(QStringLiteral("greeting"));
    m_greeting->setTracking(-0.5);
    m_ambient = new ThemedLabel(QString(), Font::tSecondary(), Theme::textSecondary);
    m_ambient->setObjectName(QStringLiteral("ambient"));
    column->addWidget(m_greeting);
    column->addWidget(m_ambient);
    return header;
}

QWidget* HomeView::createRail()
{
    m_rail = plain();
    m_rail->setObjectName(QStringLiteral("rail"));
    m_rail->setFixedWidth(kRailWidth);
    auto* column = new QVBoxLayout(m_rail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    m_stats = plain();
    m_stats->setObjectName(QStringLiteral("statsCard"));
    m_statsLayout = new QVBoxLayout(m_stats);
    m_statsLayout->setContentsMargins(0, 0, 0, 0);
    m_statsLayout->setSpacing(0);
    CardBackground::apply(m_stats, 8);
    m_status = plain();
    m_status->setObjectName(QStringLiteral("statusCard"));
    m_statusLayout = new QVBoxLayout(m_status);
    m_statusLayout->setContentsMargins(16, 16, 16, 16);
    m_statusLayout->setSpacing(12);
    CardBackground::apply(m_status, 8);
    column->addWidget(m_stats);
    column->addWidget(m_status);
    // The stretch keeps both cards at the top of the rail.
    column->addStretch(1);
    return m_rail;
}

// The whole view is painted with the canvas colour, since none of its children fill a background.
void HomeView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), ThemeScope::color(this, Theme::canvas)); }

void HomeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A non-zero handle means a tick is already pending, so showing again never starts a second
    // chain.
    if (m_timer == 0)
        tick();
}

void HomeView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A hidden view stops ticking; the 0 marks that no tick is pending, so the next show restarts
    // the chain and refreshes at once.
    m_clock.cancelTimer(m_timer);
    m_timer = 0;
}

void HomeView::tick()
{
    m_minute = m_clock.now();
    updateHeader();
    // The feed's day groups depend on today's local date. A feed built at 23:59 is regrouped by
    // the first tick after midnight.
    if (m_clock.now().toTimeZone(QTimeZone::systemTimeZone()).date() != m_feedDay)
        rebuildFeed();
    // Each tick arms the next one and keeps its handle for cancelling.
    m_timer = m_clock.startTimer(kMinute, this, [this] { tick(); });
}

void HomeView::updateHeader()
{
    m_greeting->setText(HomeModel::greeting(m_minute, QTimeZone::systemTimeZone()));
    const HomeModel::AmbientLine line = HomeModel::ambientLine(m_library.stats().lastActedAt, m_minute,
                                                               HomeModel::daemonRunning(m_sources.serverStatus(),
                                                                                        m_sources.healthStatus()));
    // Tabular digits keep each digit the same width while the live text updates.
    m_ambient->setFont(line.live ? Font::withTabularDigits(12) : Font::tSecondary());
    m_ambient->setText(line.text);
}

void HomeView::rebuildFeed()
{
    clearLayout(m_feedLayout);
    const QDateTime now = m_clock.now();
    // Recorded so that tick can detect when the local day changes.
    m_feedDay = now.toTimeZone(QTimeZone::systemTimeZone()).date();
    for (const DayGroup& group :
         HomeModel::feedGroups(m_library.recentRuns(), now, QTimeZone::systemTimeZone(), QLocale())) {
        QWidget* groupBox = plain();
        auto* groupColumn = new QVBoxLayout(groupBox);
        groupColumn->setContentsMargins(0, 0, 0, 0);
        groupColumn->setSpacing(4);
        QWidget* heading = plain();
        auto* headingRow = new QHBoxLayout(heading);
        headingRow->setContentsMargins(12, 0, 0, 2);
        headingRow->addWidget(new MicroLabel(group.label));
        groupColumn->addWidget(heading);

        QWidget* card = plain();
        card->setObjectName(QStringLiteral("feedCard"));
        auto* cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(0, 4, 0, 4);
        cardColumn->setSpacing(0);
        for (std::size_t i = 0; i < group.entries.size(); ++i) {
            const NoteRunPair& entry = group.entries[i];
            const QString noteId = QString::fromStdString(entry.note.id);
            // The id is copied into the callback, because the group data does not outlive this
            // loop.
            cardColumn->addWidget(new RunRow(entry, m_clock, m_desktop, [this, noteId] { m_nav.openNote(noteId); }));
            // A divider goes between rows but not after the last, indented 34 from the left.
            if (i + 1 < group.entries.size()) {
                QWidget* indent = plain();
                auto* indentRow = new QHBoxLayout(indent);
                indentRow->setContentsMargins(34, 0, 0, 0);
                indentRow->addWidget(new HairlineDivider);
                cardColumn->addWidget(indent);
            }
        }
        CardBackground::apply(card, 8);
        groupColumn->addWidget(card);
        m_feedLayout->addWidget(groupBox);
    }
}

namespace {

// Bottom-aligned in the row, a smaller font sits on the value's baseline once its bottom is
// raised by the difference of the two descents.
ThemedLabel* onValueBaseline(ThemedLabel* label, const QLabel& value)
{
    // With a value descent of 5 and a caption descent of 3, the caption is lifted by a 2-pixel
    // bottom margin.
    const int lift = QFontMetrics(value.font()).descent() - QFontMetrics(label->font()).descent();
    // A label whose descent is already larger is left unchanged rather than given a negative
    // margin.
    label->setContentsMargins(0, 0, 0, std::max(0, lift));
    return label;
}

} // namespace

void HomeView::rebuildStats()
{
    clearLayout(m_statsLayout);
    const auto rows = HomeModel::statRows(m_library.stats());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QWidget* line = plain();
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(16, 14, 16, 14);
        row->setSpacing(8);
        auto* value = new ThemedLabel(rows[i].value, Font::withTabularDigits(22, QFont::Medium), Theme::textPrimary);
        value->setObjectName(QStringLiteral("statValue"));
        value->setTracking(-0.4);
        auto* caption = new ThemedLabel(rows[i].caption, Font::tSecondary(), Theme::textSecondary);
        caption->setObjectName(QStringLiteral("statCaption"));
        row->addWidget(value, 0, Qt::AlignBottom);
        row->addWidget(onValueBaseline(caption, *value), 0, Qt::AlignBottom);
        row->addStretch(1);
        if (rows[i].delta) {
            auto* delta = new ThemedLabel(*rows[i].delta, Font::monoMeta(), Theme::sage);
            delta->setObjectName(QStringLiteral("statDelta"));
            row->addWidget(onValueBaseline(delta, *value), 0, Qt::AlignBottom);
        }
        m_statsLayout->addWidget(line);
        // Dividers separate the rows but do not follow the last one.
        if (i + 1 < rows.size())
            m_statsLayout->addWidget(new HairlineDivider);
    }
}

void HomeView::rebuildStatus()
{
    clearLayout(m_statusLayout);
    const HomeModel::StatusLook look = HomeModel::statusLook(m_sources.healthStatus());
    QWidget* titleRow = plain();
    auto* title = new QHBoxLayout(titleRow);
    title->setContentsMargins(0, 0, 0, 0);
    title->setSpacing(8);
    // A new dot is created on every rebuild: a breathing dot when the look asks for it, otherwise
    // a static one.
    m_dot = look.breathing ? new BreathingDot(*look.color, 7) : new StatusDot(*look.color, 7);
    title->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_statusTitle = new ThemedLabel(look.title, Font::cardTitle(), Theme::textPrimary);
    title->addWidget(m_statusTitle, 1, Qt::AlignVCenter);
    m_statusLayout->addWidget(titleRow);

    QWidget* lines = plain();
    auto* linesColumn = new QVBoxLayout(lines);
    linesColumn->setContentsMargins(0, 0, 0, 0);
    linesColumn->setSpacing(7);
    std::vector<HomeModel::StatusLine> statusLines;
    // The daemon line, when there is one, comes first, followed by the other status lines in the
    // order HomeModel gives them.
    if (const auto daemon = HomeModel::daemonLine(HomeModel::daemonRunning(m_sources.serverStatus(),
                                                                           m_sources.healthStatus())))
        statusLines.push_back(*daemon);
    for (const HomeModel::StatusLine& line :
         HomeModel::statusLines(m_sources.tunnelState(), m_sources.isPaired(), m_sources.pairedPhoneNames(),
                                m_sources.indexedProjectCount(),
                                m_sources.rendezvousConfigured() ? HomeModel::RendezvousPresence::configured
                                                                 : HomeModel::RendezvousPresence::absent))
        statusLines.push_back(line);
    for (const HomeModel::StatusLine& status : statusLines) {
        QWidget* line = plain();
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        // Ok shows a sage check mark; neutral shows a dotted circle and not-ok a plain circle,
        // both in tertiary text.
        auto* mark = new SymbolView(status.ok        ? QStringLiteral("checkmark")
                                    : status.neutral ? QStringLiteral("circle.dotted")
                                                     : QStringLiteral("circle"),
                                    10, status.ok ? Theme::sage : Theme::textTertiary);
        mark->setObjectName(status.ok        ? QStringLiteral("ok")
                            : status.neutral ? QStringLiteral("neutral")
                                             : QStringLiteral("notOk"));
        // A fixed width, so the labels line up whichever symbol sits before them.
        mark->setFixedWidth(12);
        row->addWidget(mark);
        auto* label = new ThemedLabel(status.label, Font::tSecondary(), Theme::textSecondary);
        label->setObjectName(QStringLiteral("statusLine"));
        label->setElide(true);
        row->addWidget(label, 1);
        linesColumn->addWidget(line);
    }
    m_statusLayout->addWidget(lines);
}

void HomeView::updateEmptyState()
{
    const bool offers = HomeModel::offersConnectPhone(m_sources.isPaired());
    // Rebuilt only the first time, or when the offer changes; otherwise the existing panel is
    // kept.
    if (m_empty && m_emptyOffers == offers)
        return;
    m_emptyOffers = offers;
    if (m_empty) {
        m_empty->hide();
        m_empty->setParent(nullptr);
        m_empty->deleteLater(); // its button may be the sender
    }
    std::optional<QString> label;
    std::function<void()> action;
    if (offers) {
        label = QStringLiteral("Connect Phone");
        // The button switches the main window to the phones section.
        action = [this] { m_nav.setSection(MainSection::phones); };
    }
    m_empty = new TEmptyState(
        QStringLiteral("note.text"), QStringLiteral("No notes yet."),
        QStringLiteral("Write a note on your phone and Tovi it. It lands here with everything it did."), label, action);
    m_empty->setMinimumHeight(360);
    m_emptyHolder->layout()->addWidget(m_empty);
}

// The empty state is shown exactly when there are no recent runs.
void HomeView::updatePage() { m_pages->setCurrentWidget(m_library.recentRuns().empty() ? m_emptyHolder : m_feedRow); }

bool HomeView::showsFeed() const { return m_pages->currentWidget() == m_feedRow; }

std::vector<RunRow*> HomeView::feedRows() const
{
    const QList<RunRow*> found = m_feed->findChildren<RunRow*>();
    return {found.begin(), found.end()};
}

std::vector<HairlineDivider*> HomeView::feedDividers() const
{
    const QList<HairlineDivider*> found = m_feed->findChildren<HairlineDivider*>();
    return {found.begin(), found.end()};
}

QStringList HomeView::groupLabels() const
{
    QStringList out;
    for (const MicroLabel* label : m_feed->findChildren<MicroLabel*>())
        out << label->text();
    return out;
}

QStringList HomeView::statusLineTexts() const
{
    QStringList out;
    // Only labels named statusLine are read, which leaves out the card's title.
    for (const ThemedLabel* label : m_status->findChildren<ThemedLabel*>(QStringLiteral("statusLine")))
        out << label->text();
    return out;
}

} // namespace tovi::app
