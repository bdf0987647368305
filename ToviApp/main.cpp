// `tovi`: the desktop application.
#include "core/SingleInstanceGuard.hpp"
#include "core/ToviLog.hpp"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    using tovi::app::SingleInstanceGuard;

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
    QApplication::setQuitOnLastWindowClosed(false);
    if (outcome == SingleInstanceGuard::Outcome::owner && !guard.listen())
        std::fprintf(stderr, "tovi: cannot listen for later launches: %s\n", qPrintable(guard.error()));
    QObject::connect(&guard, &SingleInstanceGuard::reopenRequested, &app,
                     [] { tovi::app::ToviLog::info(QStringLiteral("tovi.boot"), QStringLiteral("reopen requested")); });

    const int status = QApplication::exec();
    tovi::app::ToviLog::flush();
    return status;
}
