/*
 * Lays out each shared design component on one page, several in more than one state, for the
 * gallery screenshots and the appearance tests. The constructor stacks a header bar and two
 * banners at full width. Below them comes a padded body of captioned rows (buttons, links and
 * icons, states, tiles, a card of run rows, symbols). Last is an empty state that takes the
 * remaining height. The samples meant to look hovered are kept in m_hovered, and hoverSamples()
 * sends them enter events once the page is shown. The run rows are given the FakeClock and
 * FakeDesktopPort members.
 */
#include "app/design/ComponentGallery.hpp"

#include "app/design/DesignFixture.hpp"
#include "core/design/ToviBrand.hpp"
#include "widgets/design/BreathingDot.hpp"
#include "widgets/design/CardBackground.hpp"
#include "widgets/design/DegradedBanner.hpp"
#include "widgets/design/HairlineDivider.hpp"
#include "widgets/design/MicroLabel.hpp"
#include "widgets/design/ProjectChip.hpp"
#include "widgets/design/RunRow.hpp"
#include "widgets/design/SectionHeaderBar.hpp"
#include "widgets/design/StatTile.hpp"
#include "widgets/design/StatusDot.hpp"
#include "widgets/design/StatusTick.hpp"
#include "widgets/design/TEmptyState.hpp"
#include "widgets/design/TIconButton.hpp"
#include "widgets/design/TLinkButton.hpp"
#include "widgets/design/TMark.hpp"
#include "widgets/design/TPrimaryButton.hpp"
#include "widgets/design/TSecondaryButton.hpp"
#include "widgets/design/TSegmented.hpp"
#include "widgets/style/HoverRow.hpp"
#include "widgets/style/Icons.hpp"
#include "widgets/style/SymbolView.hpp"
#include "widgets/style/ThemedLabel.hpp"

#include "core/design/Font.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tovi::app::testing {
namespace {

// Adds a caption above a new row with 12 pixels between items. The row is owned by the page layout
// and returned for the caller to fill.
QHBoxLayout* rowOf(QVBoxLayout* page, const QString& caption)
{
    page->addWidget(new MicroLabel(caption));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    page->addLayout(row);
    return row;
}

// Builds a note and run pair from fixed values. The note id and title are both the title, and the
// run id appends "-run", so ids stay distinct as long as titles do.
NoteRunPair entry(const char* title, std::int32_t exitCode, const char* project, std::int64_t ms,
                  std::optional<double> cost, int minutesAgo)
{
    NoteRunPair e;
    e.note.id = title;
    e.note.title = title;
    e.run.id = std::string(title) + "-run";
    e.run.exitCode = exitCode;
    e.run.project = project;
    e.run.durationMs = ms;
    e.run.costUsd = cost;
    // A fixed base instant minus minutesAgo minutes. For example, 5 gives 300 seconds before the
    // base, so start times never depend on the real clock.
    e.run.startedAt = std::chrono::system_clock::time_point(std::chrono::seconds(1'738'314'000 - minutesAgo * 60));
    return e;
}

} // namespace

ComponentGallery::ComponentGallery()
{
    // Paints the palette's window colour behind the components. The gallery test reads this fill
    // at pixel (2, 2) in both appearances.
    setAutoFillBackground(true);
    auto* page = new QVBoxLayout(this);
    // No side or top margins, so the header and banners span the whole width. The body below adds
    // its own 24 pixel sides.
    page->setContentsMargins(0, 0, 0, 16);
    page->setSpacing(10);

    // The refresh icon button is handed to the header bar as its accessory.
    auto* refresh = new TIconButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh"), 13, nullptr);
    page->addWidget(new SectionHeaderBar(QStringLiteral("Gallery"), QStringLiteral("Every component, every state"),
                                         refresh));
    // Two banners in the amber and rose tones, differing also in their bool argument.
    page->addWidget(new DegradedBanner(QStringLiteral("The tunnel is down: the phone cannot reach this computer."),
                                       QStringLiteral("Reconnect"), DegradedBanner::Tone::amber, false, nullptr));
    page->addWidget(new DegradedBanner(QStringLiteral("The daemon stopped: address already in use."),
                                       QStringLiteral("Start"), DegradedBanner::Tone::rose, true, nullptr));

    auto* body = new QVBoxLayout;
    body->setContentsMargins(24, 8, 24, 0);
    body->setSpacing(8);
    page->addLayout(body);

    // Primary normal, hovered, large and large loading, then secondary ordinary, hovered,
    // destructive and destructive hovered. The trailing stretch keeps them packed to the left.
    QHBoxLayout* buttons = rowOf(body, QStringLiteral("Buttons"));
    buttons->addWidget(new TPrimaryButton(QStringLiteral("Pair a phone"), false, false, nullptr));
    auto* hoveredPrimary = new TPrimaryButton(QStringLiteral("Hovered"), false, false, nullptr);
    buttons->addWidget(hoveredPrimary);
    buttons->addWidget(new TPrimaryButton(QStringLiteral("Install update"), true, false, nullptr));
    buttons->addWidget(new TPrimaryButton(QStringLiteral("Loading"), true, true, nullptr));
    buttons->addWidget(new TSecondaryButton(QStringLiteral("Refresh"), false, nullptr));
    auto* hoveredSecondary = new TSecondaryButton(QStringLiteral("Hovered"), false, nullptr);
    buttons->addWidget(hoveredSecondary);
    buttons->addWidget(new TSecondaryButton(QStringLiteral("Disconnect"), true, nullptr));
    auto* hoveredDestructive = new TSecondaryButton(QStringLiteral("Delete"), true, nullptr);
    buttons->addWidget(hoveredDestructive);
    buttons->addStretch(1);

    QHBoxLayout* links = rowOf(body, QStringLiteral("Links and icons"));
    links->addWidget(new TLinkButton(QStringLiteral("Copy link"), nullptr), 0, Qt::AlignVCenter);
    auto* hoveredLink = new TLinkButton(QStringLiteral("Hovered link"), nullptr);
    links->addWidget(hoveredLink, 0, Qt::AlignVCenter);
    // Four icon buttons whose tooltips are simply their icon names.
    for (const char* icon : {"arrow.up.right.square", "magnifyingglass", "note.text", "trash"})
        links->addWidget(new TIconButton(QString::fromLatin1(icon), QString::fromLatin1(icon), 13, nullptr));
    auto* hoveredIcon = new TIconButton(QStringLiteral("folder"), QStringLiteral("Show Project Folder"), 13, nullptr);
    links->addWidget(hoveredIcon);
    links->addSpacing(12);
    links->addWidget(new TMark(ToviBrand::markTemplate().image, 20, Theme::textPrimary), 0, Qt::AlignVCenter);
    links->addWidget(new TMark(ToviBrand::markTemplate().image, 20, Theme::ember), 0, Qt::AlignVCenter);
    links->addWidget(new ProjectChip(QStringLiteral("tovi")), 0, Qt::AlignVCenter);
    // A fixed width of 110 forces the long project name to be cut.
    auto* cutChip = new ProjectChip(QStringLiteral("a-project-with-a-very-long-name"));
    cutChip->setFixedWidth(110);
    links->addWidget(cutChip, 0, Qt::AlignVCenter);
    // Three options keyed 7, 30 and 90. The second argument, 30, matches the key of the middle
    // option.
    links->addWidget(new TSegmented({{7, QStringLiteral("7d")}, {30, QStringLiteral("30d")}, {90, QStringLiteral("90d")}},
                                    30));
    links->addStretch(1);

    QHBoxLayout* states = rowOf(body, QStringLiteral("States"));
    states->addWidget(new StatusDot(Theme::sage, 6), 0, Qt::AlignVCenter);
    states->addWidget(new StatusDot(Theme::amber, 7), 0, Qt::AlignVCenter);
    states->addWidget(new StatusDot(Theme::rose, 8), 0, Qt::AlignVCenter);
    states->addWidget(new BreathingDot(Theme::amber, 7), 0, Qt::AlignVCenter);
    for (RunState s : {RunState::done, RunState::running, RunState::failed})
        states->addWidget(new StatusTick(s), 0, Qt::AlignVCenter);
    states->addWidget(new HairlineDivider(true));
    // The label's text is markup. The gallery test's plain-text check looks for this exact string
    // shown as text.
    states->addWidget(new ThemedLabel(QStringLiteral("<b>x</b><img src=\"file:///etc/hostname\">"), Font::tBody(),
                                      Theme::textPrimary),
                      0, Qt::AlignVCenter);
    states->addStretch(1);

    QHBoxLayout* tiles = rowOf(body, QStringLiteral("Tiles"));
    // Three tiles: two with a subline, differing in their bool argument, and one with none
    // (nullopt).
    tiles->addWidget(new StatTile(QStringLiteral("Runs"), QStringLiteral("1,284"), QStringLiteral("+12 this week"), true));
    tiles->addWidget(new StatTile(QStringLiteral("Cost"), QStringLiteral("$38.20"), QStringLiteral("same as last week"),
                                  false));
    tiles->addWidget(new StatTile(QStringLiteral("Today"), QStringLiteral("7"), std::nullopt, false));

    body->addWidget(new MicroLabel(QStringLiteral("Runs")));
    auto* card = new QWidget;
    auto* cardRows = new QVBoxLayout(card);
    cardRows->setContentsMargins(6, 6, 6, 6);
    cardRows->setSpacing(0);
    // Runs with exit code 0 and a cost, then exit 1 with no cost 200 minutes back, then exit -1
    // with an empty project, zero cost and a long title, 60 * 30 = 1800 minutes (30 hours) back.
    cardRows->addWidget(new RunRow(entry("Tidy the release notes", 0, "tovi", 61'000, 0.0123, 5), m_clock, m_desktop,
                                   nullptr));
    auto* hoveredRow = new RunRow(entry("Hovered: fix the flaky upload test", 1, "web", 999, std::nullopt, 200), m_clock,
                                  m_desktop, nullptr);
    cardRows->addWidget(hoveredRow);
    cardRows->addWidget(new RunRow(
        entry("A run without a project, a cost of nothing and a title long enough to be cut at the end of its line", -1, "",
              3'600'000, 0.0, 60 * 30),
        m_clock, m_desktop, nullptr));
    // Margins of 12 and 9 pad the content inside the selected row, which uses the selection fill.
    auto* selectedContent = new ThemedLabel(QStringLiteral("A selected hover row"), Font::tBody(), Theme::textPrimary);
    selectedContent->setContentsMargins(12, 9, 12, 9);
    cardRows->addWidget(new HoverRow(true, Theme::selectionFill, nullptr, selectedContent));
    body->addWidget(card);
    CardBackground::apply(card, 8);

    QHBoxLayout* symbols = rowOf(body, QStringLiteral("Symbols"));
    // One symbol view per name that Icons knows, at size 14 in the secondary text colour.
    for (const QString& name : Icons::symbolNames())
        symbols->addWidget(new SymbolView(name, 14, Theme::textSecondary));
    symbols->addStretch(1);

    // The action callback does nothing. A minimum height of 300 and stretch factor 1 let the empty
    // state take what height the page has left.
    auto* empty = new TEmptyState(QStringLiteral("note.text"), QStringLiteral("No notes yet."),
                                  QStringLiteral("Write a note on your phone and Tovi it. It lands here with everything it "
                                                 "did \u2014 stored on this computer, never in a cloud."),
                                  QStringLiteral("Pair a phone"), [] {});
    empty->setMinimumHeight(300);
    page->addWidget(empty, 1);

    // Collected after each sample exists; hoverSamples() walks only this list.
    m_hovered = {hoveredPrimary, hoveredSecondary, hoveredDestructive, hoveredLink, hoveredIcon, hoveredRow};
}

// Enter events only take effect on a shown page, and the hover states stay until a leave event
// arrives.
void ComponentGallery::hoverSamples()
{
    for (QWidget* w : m_hovered)
        DesignTest::hover(w, true);
}

} // namespace tovi::app::testing
