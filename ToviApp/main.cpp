// `tovi`: the desktop application. Builds the services once, wires them through the start-up
// sequence and the tray, and ends through the quit sequence.
#include "core/AppConfig.hpp"
#include "core/AppEvents.hpp"
#include "core/AppVersion.hpp"
#include "core/Appearance.hpp"
#include "core/BootSequence.hpp"
#include "core/Clock.hpp"
#include "core/DaemonEndpoint.hpp"
#include "core/DockPresence.hpp"
#include "core/Host.hpp"
#include "core/HotKeyService.hpp"
#include "core/HttpClient.hpp"
#include "core/LaunchAtLogin.hpp"
#include "core/MenuBarIcon.hpp"
#include "core/MenuModel.hpp"
#include "core/QuickSend.hpp"
#include "core/QuitSequence.hpp"
#include "core/ServerSupervisor.hpp"
#include "core/SingleInstanceGuard.hpp"
#include "core/SleepGuard.hpp"
#include "core/StandInServices.hpp"
#include "core/TerminationSignals.hpp"
#include "core/ToviBrand.hpp"
#include "core/ToviLog.hpp"
#include "http/ServerCredentials.hpp"
#include "linux/DesktopPortLinux.hpp"
#include "linux/NullActivationPolicy.hpp"
#include "linux/SessionPowerInhibitor.hpp"
#include "linux/X11HotKeyPort.hpp"
#include "platform/UserDefaults.hpp"
#include "widgets/QuickSendWindow.hpp"
#include "widgets/TrayIcon.hpp"
#include "widgets/WindowRegistry.hpp"

#include <QApplication>
#include <QDBusConnection>

#include <cstdio>
#include <memory>

// Where `cmake --install` puts this program (set by the packaging rules).
#ifndef TOVI_INSTALLED_EXECUTABLE
#define TOVI_INSTALLED_EXECUTABLE ""
#endif

using namespace tovi;
using namespace tovi::app;

namespace {

// The start-up sequence registers the hot key through quick send, which owns it.
class QuickSendHotKey final : public HotKeyService {
public:
    explicit QuickSendHotKey(QuickSend& quickSend) : m_quickSend(quickSend) {}
    void registerHotkey() override { m_quickSend.registerHotkey(); }

private:
    QuickSend& m_quickSend;
};

} // namespace

int main(int argc, char** argv)
{
    // Before any setting or log is touched: a second launch only asks the first to come forward.
    SingleInstanceGuard guard;
    const SingleInstanceGuard::Outcome outcome = guard.acquire();
    if (outcome == SingleInstanceGuard::Outcome::reopened)
        return 0;
    if (outcome == SingleInstanceGuard::Outcome::unreached) {
        std::fprintf(stderr, "tovi: already running; %s\n", qPrintable(guard.error()));
        return 0;
    }
    if (outcome == SingleInstanceGuard::Outcome::failed)
        std::fprintf(stderr, "tovi: running without the single-instance guard: %s\n", qPrintable(guard.error()));

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tovi"));
    // Names the installed tovi.desktop, so the taskbar finds its icon (the X11 window class is
    // "Tovi", the desktop entry's StartupWMClass).
    QGuiApplication::setDesktopFileName(QStringLiteral("tovi"));
    QApplication::setQuitOnLastWindowClosed(false);
    if (outcome == SingleInstanceGuard::Outcome::owner && !guard.listen())
        std::fprintf(stderr, "tovi: cannot listen for later launches: %s\n", qPrintable(guard.error()));
    // First, so a SIGTERM during start-up waits in its pipe for the quit sequence.
    TerminationSignals signals;

    UserDefaults& defaults = UserDefaults::shared();
    auto credentials = std::make_shared<ServerCredentials>();
    AppConfig config(defaults, &Appearance::shared(), credentials.get());
    SystemClock& clock = SystemClock::shared();
    const QString version = appVersionString();
    const auto hostName = [] { return Host::shared().displayName(); };

    ServerSupervisor supervisor(clock);
    StandInRendezvous rendezvous;
    StandInTunnel tunnel;
    StandInAdvertiser advertiser;
    StandInApprovers approvers;
    StandInReporter reporter;
    StandInUpdateCheck updates;
    ServerOnlyHealth health(supervisor);
    AppEvents events;
    HttpClient http;
    RunningServerEndpoint daemonEndpoint(supervisor, *credentials);
    X11HotKeyPort hotKeyPort;
    QuickSend quickSend(http, daemonEndpoint, hotKeyPort, events);
    QuickSendHotKey hotKey(quickSend);
    WindowRegistry windows; // after what the windows show, so they go first
    windows.registerFactory(QString::fromLatin1(WindowOpener::kQuickSend),
                            [&quickSend] { return new QuickSendWindow(quickSend); });
    NullActivationPolicy activation;
    DockPresence dock(activation, clock);
    SessionPowerInhibitor inhibitor(QDBusConnection::sessionBus(), QDBusConnection::systemBus());
    SleepGuard sleepGuard(inhibitor, defaults);
    DesktopPortLinux desktop(QDBusConnection::sessionBus());
    LaunchAtLogin launchAtLogin(LaunchAtLogin::defaultAutostartFolder(),
                                LaunchAtLogin::loginExecutable(QCoreApplication::applicationFilePath(),
                                                               QStringLiteral(TOVI_INSTALLED_EXECUTABLE)));

    BootSequence::Services services{config, supervisor, rendezvous, tunnel, advertiser, health, hotKey, approvers,
                                    reporter, windows, dock, sleepGuard, events, defaults, credentials, hostName,
                                    version};
    services.appearance = &Appearance::shared();
    BootSequence boot(std::move(services));
    QuitSequence quit({tunnel, advertiser, supervisor});
    MenuModel menu({config, supervisor, updates, windows, events, desktop,
                    QString::fromStdString(ToviLog::folder().string()), [&quit] { quit.quit(); }});
    TrayIcon tray(menu, health, events, ToviBrand::markTemplate().image);
    windows.addWindowActions(tray.keyboardActions());
    QObject::connect(&guard, &SingleInstanceGuard::reopenRequested, &events, [&events] {
        ToviLog::info(QStringLiteral("tovi.boot"), QStringLiteral("reopen requested"));
        events.postReopen();
    });
    QObject::connect(&signals, &TerminationSignals::terminationRequested, &app, [&quit] { quit.quit(); });

    boot.didFinishLaunching();
    if (tray.show())
        boot.boot();
    QApplication::exec();
    quit.quit();
    return 0;
}
