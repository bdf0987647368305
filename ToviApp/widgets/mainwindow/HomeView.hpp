#pragma once
// The Home section: the greeting and the ambient line, then either the "No notes yet." panel
// (with "Connect Phone" unless a phone is known to be paired) or, side by side, the feed (the
// newest run of each note, grouped by day, in cards with dividers indented 34) and the 240-wide
// rail with the stats card and the health card. A minute clock (a 60 s timer on the injected
// clock, running only while the section is shown) keeps the greeting and the ambient line current.
// GUI thread; the library, the sources, the navigation state, the clock and the port outlive it.
#include "core/mainwindow/HomeModel.hpp"

#include <QDateTime>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tovi::app {

class AppNavigation;
class Clock;
class DesktopPort;
class HairlineDivider;
class StatusSource;
class NotesLibrary;
class RunRow;
class StatusDot;
class TEmptyState;
class ThemedLabel;

class HomeView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRailWidth = 240;

    HomeView(NotesLibrary& library, StatusSource& sources, AppNavigation& nav, Clock& clock, DesktopPort& desktop,
             QWidget* parent = nullptr);
    ~HomeView() override;

    const QDateTime& minute() const { return m_minute; }
    bool isMinuteClockRunning() const { return m_timer != 0; }
    ThemedLabel* greetingLabel() const { return m_greeting; }
    ThemedLabel* ambientLabel() const { return m_ambient; }
    TEmptyState* emptyPanel() const { return m_empty; }
    bool showsFeed() const;
    QWidget* rail() const { return m_rail; }
    std::vector<RunRow*> feedRows() const;
    std::vector<HairlineDivider*> feedDividers() const;
    QStringList groupLabels() const;
    StatusDot* statusDot() const { return m_dot; }
    ThemedLabel* statusTitle() const { return m_statusTitle; }
    QStringList statusLineTexts() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* createHeader();
    QWidget* createRail();
    void tick();
    void updateHeader();
    void rebuildFeed();
    void rebuildStats();
    void rebuildStatus();
    void updateEmptyState();
    void updatePage();

    NotesLibrary& m_library;
    StatusSource& m_sources;
    AppNavigation& m_nav;
    Clock& m_clock;
    DesktopPort& m_desktop;
    QDateTime m_minute;
    std::uint64_t m_timer = 0;
    QDate m_feedDay;

    ThemedLabel* m_greeting = nullptr;
    ThemedLabel* m_ambient = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_emptyHolder = nullptr;
    TEmptyState* m_empty = nullptr;
    std::optional<bool> m_emptyOffers;
    QWidget* m_feedRow = nullptr;
    QWidget* m_feed = nullptr;
    QVBoxLayout* m_feedLayout = nullptr;
    QWidget* m_rail = nullptr;
    QWidget* m_stats = nullptr;
    QVBoxLayout* m_statsLayout = nullptr;
    QWidget* m_status = nullptr;
    QVBoxLayout* m_statusLayout = nullptr;
    StatusDot* m_dot = nullptr;
    ThemedLabel* m_statusTitle = nullptr;
};

} // namespace tovi::app
