#pragma once
// The settings window's state and actions: the selected tab, the three drafts (refilled from
// AppConfig on every show, committed only by their "Save"), the token's reveal and regenerate
// confirmation, the login-item error and the keep-awake switch; the actions forward to AppConfig,
// the supervisor, the tunnel, the login item, the keep-awake guard, the updater and the desktop.
// The window reads the tunnel's state and the index count from the status source. GUI thread.
// Must not outlive the services it is given.
#include "core/reachability/TunnelState.hpp"

#include <QObject>
#include <QString>

#include <functional>

#include <optional>

class QClipboard;
class QMimeData;

namespace tovi::app {

class AppConfig;
class DesktopPort;
class LaunchAtLogin;
class QuickSend;
class ServerSupervisor;
class SleepGuard;
class StatusSource;
class TunnelManager;
class UpdaterController;

class SettingsSceneModel : public QObject {
    Q_OBJECT
public:
    enum class Tab { general, projects, connection, advanced };
    static constexpr Tab kTabs[] = {Tab::general, Tab::projects, Tab::connection, Tab::advanced};
    static QString tabLabel(Tab tab);
    static QString tabSymbol(Tab tab);

    struct Services {
        AppConfig& config;
        ServerSupervisor& supervisor;
        TunnelManager& tunnel;
        const StatusSource& status;
        LaunchAtLogin& launchAtLogin;
        SleepGuard& sleepGuard;
        UpdaterController& updater;
        DesktopPort& desktop;
        QString notesFolder; // where the note store keeps its files
        QString logsFolder;  // where the log is written
        QString homeFolder;  // shown as "~" in the logs row
        // After "Confirm" has replaced the token: registers this computer with the pairing service
        // again (the old device token is refused from then on).
        std::function<void()> registerAgain = {};
        // Says whether the hot key is registered (none: the row reads as when it is).
        const QuickSend* quickSend = nullptr;
    };
    // The detail line of the "Regenerate token" row.
    static QString regenerateDetail();
    // The line of the settings the server takes only when it starts (the "Port" row, the "Claude
    // binary" group): it keeps the value it started with.
    static QString restartDetail();
    // `keepAwakeOn` starts at the guard's stored setting.
    explicit SettingsSceneModel(Services services, QObject* parent = nullptr);

    Services& services() { return m_services; }

    Tab tab() const { return m_tab; }
    void setTab(Tab tab);

    // Each show of the window: the drafts from the settings, in the order scan roots, port, URL.
    void refillDrafts();
    QString scanRootsDraft() const { return m_scanRootsDraft; }
    QString portDraft() const { return m_portDraft; }
    QString urlDraft() const { return m_urlDraft; }
    void setScanRootsDraft(const QString& text) { m_scanRootsDraft = text; }
    // Assigns the parsed roots; the draft then shows them as stored (home folders expanded).
    void setPortDraft(const QString& text) { m_portDraft = text; }
    void setUrlDraft(const QString& text) { m_urlDraft = text; }
    void saveScanRoots();
    void savePort();
    void savePublicURL();

    // General.
    std::optional<QString> launchAtLoginError() const { return m_launchAtLoginError; }
    void setLaunchAtLogin(bool on);
    void refreshLoginItem();
    bool keepAwakeOn() const { return m_keepAwakeOn; }
    void setKeepAwake(bool on);
    // The keep-awake row's detail: what the switch does, or, while it is on and no power manager
    // gave an inhibitor, that the computer may still sleep.
    QString keepAwakeDetail() const;
    void setAppearance(const QString& value);

    // Connection.
    bool showToken() const { return m_showToken; }
    void toggleShowToken();
    QString tokenDetail() const;
    // The whole token as text, marked as a secret for clipboard managers.
    static QMimeData* tokenMimeData(const QString& token);
    void copyToken(QClipboard& clipboard) const;
    bool regenerateConfirm() const { return m_regenerateConfirm; }
    void askRegenerate();
    void confirmRegenerate();
    void cancelRegenerate();
    // Restarts the tunnel towards daemonPort(); each URL it reports becomes the public URL.
    void restartTunnel();

    // Projects and Advanced.
    void reindex();
    QString logsFolder() const; // the log folder as found on disk
    QString logsDetail() const; // the same with the home folder as "~"
    // The hot-key row's detail: says when the key is not available, why, and what to use instead.
    QString hotKeyDetail() const;
    QString notesFolder() const;
    void openLogs();
    void revealNotes();
    void resetOnboarding();

Q_SIGNALS:
    void tabChanged();
    void draftsRefilled();
    void scanRootsDraftChanged();
    void launchAtLoginErrorChanged();
    void keepAwakeOnChanged();
    void keepAwakeDetailChanged();
    void showTokenChanged();
    void regenerateConfirmChanged();
    void hotKeyDetailChanged();

private:
    void setLaunchAtLoginError(std::optional<QString> error);
    void setShowToken(bool show);
    void setRegenerateConfirm(bool confirm);

    Services m_services;
    Tab m_tab = Tab::general;
    std::optional<QString> m_launchAtLoginError;
    bool m_keepAwakeOn;
    QString m_scanRootsDraft;
    QString m_portDraft;
    QString m_urlDraft;
    bool m_showToken = false;
    bool m_regenerateConfirm = false;
};

} // namespace tovi::app
