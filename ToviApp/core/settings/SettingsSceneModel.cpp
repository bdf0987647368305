/*
 * Backs the settings window with static tab texts, three drafts copied from AppConfig and written
 * back only by their save actions, and flags for the token's reveal, the regenerate confirmation
 * and the login-item error. The private setters emit their change signal only when the value
 * differs. Actions forward to the services struct. Detail texts that depend on other objects
 * (keep-awake, hot key) are re-signalled from those objects' own signals.
 */
#include "core/settings/SettingsSceneModel.hpp"

#include "core/config/AppConfig.hpp"
#include "core/config/LaunchAtLogin.hpp"
#include "core/config/SleepGuard.hpp"
#include "core/ports/DesktopPort.hpp"
#include "core/quicksend/QuickSend.hpp"
#include "core/reachability/TunnelManager.hpp"
#include "core/server/DaemonPort.hpp"
#include "core/server/ServerSupervisor.hpp"
#include "core/settings/SettingsFields.hpp"
#include "core/updates/UpdaterController.hpp"
#include "platform/DataFolders.hpp"

#include <QClipboard>
#include <QMimeData>

namespace tovi::app {

QString SettingsSceneModel::tabLabel(Tab tab)
{
    switch (tab) {
    case Tab::general:
        return QStringLiteral("General");
    case Tab::projects:
        return QStringLiteral("Projects");
    case Tab::connection:
        return QStringLiteral("Connection");
    case Tab::advanced:
        break;
    }
    // Reached for advanced and for any value the switch does not name.
    return QStringLiteral("Advanced");
}

QString SettingsSceneModel::tabSymbol(Tab tab)
{
    switch (tab) {
    case Tab::general:
        return QStringLiteral("gearshape");
    case Tab::projects:
        return QStringLiteral("folder");
    case Tab::connection:
        return QStringLiteral("antenna.radiowaves.left.and.right");
    case Tab::advanced:
        break;
    }
    return QStringLiteral("wrench.and.screwdriver");
}

SettingsSceneModel::SettingsSceneModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_keepAwakeOn(services.sleepGuard.isEnabledSetting())
{
    // The keep-awake detail depends on the guard's unavailable flag, so a change there has to
    // reach the window as a detail change.
    connect(&m_services.sleepGuard, &SleepGuard::unavailableChanged, this, &SettingsSceneModel::keepAwakeDetailChanged);
    if (m_services.quickSend)
        connect(m_services.quickSend, &QuickSend::hotKeyStateChanged, this, &SettingsSceneModel::hotKeyDetailChanged);
}

QString SettingsSceneModel::hotKeyDetail() const
{
    // Without a QuickSend, the detail is that of a default-constructed state.
    return (m_services.quickSend ? m_services.quickSend->hotKeyState() : HotKeyState{}).settingsDetail();
}

void SettingsSceneModel::setTab(Tab tab)
{
    if (m_tab == tab)
        return;
    m_tab = tab;
    Q_EMIT tabChanged();
}

void SettingsSceneModel::refillDrafts()
{
    const AppConfig& config = m_services.config;
    m_scanRootsDraft = settings::scanRootsDraft(config.scanRoots());
    m_portDraft = QString::number(config.port());
    m_urlDraft = config.publicURL();
    // One signal covers all three drafts and goes out only after all of them are set.
    Q_EMIT draftsRefilled();
}

void SettingsSceneModel::saveScanRoots()
{
    AppConfig& config = m_services.config;
    config.setScanRoots(settings::parseScanRoots(m_scanRootsDraft));
    // The draft is rebuilt from what the config kept, not from what was typed, so the field shows
    // any change the config made to the roots.
    m_scanRootsDraft = settings::scanRootsDraft(config.scanRoots());
    Q_EMIT scanRootsDraftChanged();
}

void SettingsSceneModel::savePort()
{
    // An invalid or unchanged draft writes nothing and leaves the draft as typed; no error is
    // reported.
    if (const std::optional<int> port = settings::portToSave(m_portDraft, m_services.config.port()))
        m_services.config.setPort(*port);
}

void SettingsSceneModel::savePublicURL()
{
    if (const std::optional<QString> url = settings::publicURLToSave(m_urlDraft, m_services.config.publicURL()))
        m_services.config.setPublicURL(*url);
}

void SettingsSceneModel::setLaunchAtLogin(bool on)
{
    LaunchAtLogin& item = m_services.launchAtLogin;
    // The result of enable or disable becomes the row's error; a result equal to the current one
    // emits nothing.
    setLaunchAtLoginError(on ? item.enable() : item.disable());
}

void SettingsSceneModel::refreshLoginItem() { m_services.launchAtLogin.refresh(); }

void SettingsSceneModel::setKeepAwake(bool on)
{
    // Signals go out only when the switch changes, but the guard is told on every call, even when
    // the flag already matched.
    if (m_keepAwakeOn != on) {
        m_keepAwakeOn = on;
        Q_EMIT keepAwakeOnChanged();
        Q_EMIT keepAwakeDetailChanged();
    }
    m_services.sleepGuard.setEnabled(on);
}

QString SettingsSceneModel::keepAwakeDetail() const
{
    // The warning shows only while the switch is on; when it is off, an unavailable guard does not
    // change the row.
    if (m_keepAwakeOn && m_services.sleepGuard.unavailable())
        return QStringLiteral("No power manager answered; this computer may still sleep.");
    return QStringLiteral("Prevents idle sleep so notes run while you\u2019re away. Closing the lid on battery still "
                          "sleeps.");
}

void SettingsSceneModel::setAppearance(const QString& value) { m_services.config.setAppearance(value); }

void SettingsSceneModel::toggleShowToken() { setShowToken(!m_showToken); }

QString SettingsSceneModel::tokenDetail() const
{
    const QString token = m_services.config.token();
    return m_showToken ? token : settings::maskedToken(token);
}

QMimeData* SettingsSceneModel::tokenMimeData(const QString& token)
{
    // The object is created without a parent; copyToken passes it to QClipboard::setMimeData,
    // which takes ownership.
    auto* data = new QMimeData;
    data->setText(token);
    // Clipboard managers that honour this hint keep the token out of their history.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    return data;
}

void SettingsSceneModel::copyToken(QClipboard& clipboard) const
{
    // The clipboard is cleared before the new data is set.
    clipboard.clear();
    clipboard.setMimeData(tokenMimeData(m_services.config.token()));
}

void SettingsSceneModel::askRegenerate() { setRegenerateConfirm(true); }

QString SettingsSceneModel::regenerateDetail() { return QStringLiteral("Every phone must re-pair afterwards."); }

QString SettingsSceneModel::restartDetail() { return QStringLiteral("Restart Tovi to take effect."); }

void SettingsSceneModel::confirmRegenerate()
{
    // registerAgain runs only after the new token is stored. The confirmation then closes, and the
    // reveal is turned off so the new token first shows masked.
    m_services.config.regenerateToken();
    if (m_services.registerAgain)
        m_services.registerAgain();
    setRegenerateConfirm(false);
    setShowToken(false);
}

void SettingsSceneModel::cancelRegenerate() { setRegenerateConfirm(false); }

void SettingsSceneModel::restartTunnel()
{
    // While the settings file cannot be read the stored port is unknown: the tunnel waits with the
    // server and starts once the file reads.
    if (!m_services.supervisor.serverStatus().unreadableSettings.isEmpty())
        return;
    m_services.tunnel.restart(daemonPort(m_services.supervisor, m_services.config), m_services.config.publicURLSetter());
}

void SettingsSceneModel::reindex() { m_services.supervisor.reindex(); }

QString SettingsSceneModel::logsFolder() const { return m_services.logsFolder; }

// With home "/home/a", a logs folder of "/home/a/logs" shows as "~/logs".
QString SettingsSceneModel::logsDetail() const { return settings::tildePath(logsFolder(), m_services.homeFolder); }

QString SettingsSceneModel::notesFolder() const { return m_services.notesFolder; }

void SettingsSceneModel::openLogs() { m_services.desktop.showFolders({logsFolder()}); }

void SettingsSceneModel::revealNotes() { m_services.desktop.showFolders({notesFolder()}); }

// With the flag cleared, the next openFirstWindow opens onboarding instead of the main window.
void SettingsSceneModel::resetOnboarding() { m_services.config.setHasCompletedOnboarding(false); }

void SettingsSceneModel::setLaunchAtLoginError(std::optional<QString> error)
{
    // Equal values emit nothing, the same rule the two setters below keep.
    if (m_launchAtLoginError == error)
        return;
    m_launchAtLoginError = std::move(error);
    Q_EMIT launchAtLoginErrorChanged();
}

void SettingsSceneModel::setShowToken(bool show)
{
    if (m_showToken == show)
        return;
    m_showToken = show;
    Q_EMIT showTokenChanged();
}

void SettingsSceneModel::setRegenerateConfirm(bool confirm)
{
    if (m_regenerateConfirm == confirm)
        return;
    m_regenerateConfirm = confirm;
    Q_EMIT regenerateConfirmChanged();
}

} // namespace tovi::app
