#pragma once
// The content of the window "main": a 216-wide sidebar (brand, update pill, one row per section,
// Quick Send and Settings, the health line), a vertical hairline, and on the right at most one
// degraded banner above the selected section's view. Each section's view is built anew from the
// caller's factory on every change of section (a placeholder for a section without one). While
// shown it refreshes the note archive once and polls the paired status; hiding (closing) the
// window destroys the section view, stops the poll and clears the Reconnect state. The "Go" menu
// bar switches sections (Ctrl+1…6) and asks for search focus (Ctrl+F); Ctrl+, opens Settings.
// Without a tray host the menu bar also has "Quit Tovi" (Ctrl+Q); the window registry reports its
// close to the tray presence, like every other window's.
// Everything it shows comes from MainWindowModel, the status source and the sources below. GUI
// thread.
#include "core/mainwindow/MainSection.hpp"
#include "core/mainwindow/MainWindowModel.hpp"
#include "core/quicksend/HotKeyState.hpp"
#include "core/shell/TrayPresence.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QAction;
class QMenuBar;
class QPropertyAnimation;
class QVBoxLayout;

namespace tovi::app {

class AppNavigation;
class DegradedBanner;
class HoverControl;
class SidebarActionRow;
class SidebarNavRow;
class StatusSource;
class ThemedLabel;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSidebarWidth = 216;
    static constexpr int kMinimumWidth = 900;
    static constexpr int kMinimumHeight = 580;

    using ViewFactory = std::function<QWidget*()>;

    struct Sources {
        AppNavigation& nav;
        Clock& clock;
        QString version;      // appVersionString
        StatusSource& status; // health, tunnel, server and paired phones
        std::function<std::size_t()> noteCount;
        std::function<std::optional<QString>()> availableVersion;
        // Connects the note count's and the available version's change signals to `changed`
        // (with `context` as the receiver).
        std::function<void(QObject* context, std::function<void()> changed)> observe;
        MainWindowModel::Fetch fetchPairedStatus;
        MainWindowModel::Fetch fetchPairedPhones;
        std::function<void()> refreshNotes;
        std::function<void()> showPendingUpdate;
        std::function<void()> requestQuickSend;
        // Whether Quick Send's hot key is registered (absent: taken as registered); its change
        // reaches the window through `observe`.
        std::function<HotKeyState()> hotKeyState;
        std::function<void(const QString& id)> openWindow;
        // Restarts the tunnel, which stores every URL it reports as the public URL; `onURL` may
        // run on any thread, for every URL, also after the window is gone.
        std::function<void(std::function<void(const QString& url)> onURL)> reconnect;
        std::function<void()> startServer;
        // The application's quit, for the "Quit Tovi" item shown while the desktop has no tray host.
        std::function<void()> quit;
        QPointer<TrayPresence> tray; // null: a tray host is taken as present
        std::map<MainSection, ViewFactory> views;
    };

    explicit MainWindow(Sources sources, QWidget* parent = nullptr);
    ~MainWindow() override;

    MainWindowModel& model() { return *m_model; }
    QWidget* sidebar() const { return m_sidebar; }
    QWidget* sectionView() const { return m_view; }
    DegradedBanner* banner() const { return m_banner; }
    HoverControl* updatePill() const { return m_pill; }
    // The pill's running fade in or out (0.2 s ease-out), null when none runs.
    QPropertyAnimation* pillFade() const;
    std::vector<SidebarNavRow*> navRows() const { return m_rows; }
    QMenuBar* goMenuBar() const { return m_menuBar; }
    // The "Quit Tovi" item (hidden while a tray host is present).
    QAction* quitAction() const { return m_quitAction; }
    ThemedLabel* statusWord() const { return m_statusWord; }
    SidebarActionRow* quickSendRow() const { return m_quickSendRow; }
    QWidget* statusDot() const { return m_dot; }
    // Texts of the labels now visible in the window, top to bottom (the test channel's "state").
    QStringList visibleTexts() const;

    // Redraws badges, status, banner and pill from the sources.
    void refreshState();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void actionEvent(QActionEvent* event) override;

private:
    QWidget* buildSidebar();
    void buildMenu();
    void updateQuitItem();
    void showSection();
    void updateBanner();
    void updateStatus();
    void updatePillState();
    void updateHotKeyHint();
    void reconnect();

    Sources m_sources;
    MainWindowModel* m_model = nullptr;
    QWidget* m_sidebar = nullptr;
    QVBoxLayout* m_sectionList = nullptr;
    std::vector<SidebarNavRow*> m_rows;
    HoverControl* m_pill = nullptr;
    ThemedLabel* m_pillText = nullptr;
    bool m_pillWanted = false; // shown or fading in
    QPointer<QPropertyAnimation> m_pillFade;
    QWidget* m_statusLine = nullptr;
    QWidget* m_dot = nullptr;
    bool m_dotBreathing = false;
    const ThemeColor* m_dotColour = nullptr;
    ThemedLabel* m_statusWord = nullptr;
    SidebarActionRow* m_quickSendRow = nullptr;
    QVBoxLayout* m_column = nullptr;
    DegradedBanner* m_banner = nullptr;
    std::optional<MainWindowModel::BannerKind> m_bannerKind;
    QPointer<QWidget> m_view;
    QMenuBar* m_menuBar = nullptr;
    QAction* m_settingsAction = nullptr;
    QMenu* m_appMenu = nullptr;
    QAction* m_quitAction = nullptr;
    bool m_shown = false;
};

} // namespace tovi::app
