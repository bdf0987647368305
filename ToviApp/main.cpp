// `tovi`: the desktop application. A second launch only asks the first to come forward; the first
// builds the Application, runs its launch and ends through its quit sequence.
#include "app/Application.hpp"
#include "core/base/DaemonLog.hpp"
#include "core/base/ToviLog.hpp"
#include "core/config/AppEnvironment.hpp"
#include "core/shell/SingleInstanceGuard.hpp"
#include "testchannel/TestHooks.hpp"
#include "widgets/style/Animations.hpp"

#include <QApplication>

#include <cstdio>
#include <memory>

using namespace tovi::app;

// Where `cmake --install` puts this program (set by the packaging rules).
#ifndef TOVI_INSTALLED_EXECUTABLE
#define TOVI_INSTALLED_EXECUTABLE ""
#endif

int main(int argc, char** argv)
{
    // The one read of the environment: what it says is handed out from here.
    const AppEnvironment environment = AppEnvironment::fromProcess();

    // Before any setting or log is touched.
    SingleInstanceGuard guard(environment.runtimeFolder);
    using Outcome = SingleInstanceGuard::Outcome;
    const Outcome outcome = guard.acquire();
    if (outcome == Outcome::reopened)
        return 0;
    if (outcome == Outcome::unreached) {
        std::fprintf(stderr, "tovi: already running; %s\n", qPrintable(guard.error()));
        return 0;
    }
    if (outcome == Outcome::failed)
        std::fprintf(stderr, "tovi: running without the single-instance guard: %s\n", qPrintable(guard.error()));

    // From here on the daemon core's lines reach the log too.
    DaemonLog::install();

    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tovi"));
    // Names the installed tovi.desktop, so the taskbar finds its icon (the X11 window class is
    // "Tovi", the desktop entry's StartupWMClass).
    QGuiApplication::setDesktopFileName(QStringLiteral("tovi"));
    QApplication::setQuitOnLastWindowClosed(false);
    Animations::setOff(environment.animationsOff);
    if (outcome == Outcome::owner && !guard.listen())
        ToviLog::warn(QStringLiteral("tovi.boot"), QStringLiteral("cannot listen for later launches: ") + guard.error());

    Application application(guard, environment, QStringLiteral(TOVI_INSTALLED_EXECUTABLE));

    // `tovi-test`'s control channel (state, grab, switch, quit), attached here and nowhere else.
    const std::unique_ptr<QObject> testHooks = startTestHooks(
        application.windows(), application.navigation(), [&] { application.quit(); }, guard.folder());

    application.start();
    QApplication::exec();
    application.quit();
    return 0;
}
