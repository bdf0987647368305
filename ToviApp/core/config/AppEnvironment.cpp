/*
 * Builds an AppEnvironment from a QProcessEnvironment in a single pass, deriving each field from
 * its variables with fallbacks. The runtime folder falls back to a folder under the temp path, the
 * download folder to $HOME/.cache, and the home folder is left to paths::homeFolder. fromProcess()
 * passes the process's own environment to from(), so tests can hand from() any environment.
 */
#include "core/config/AppEnvironment.hpp"

#include "core/rendezvous/RendezvousBase.hpp"
#include "platform/Paths.hpp"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace tovi::app {

namespace {

// Takes the number after the last "." that follows the last ":". ":0.1" gives 1; "host:0" gives 0
// (no dot); "a.b:0" gives 0 (the dot comes before the colon); ":0.x2" gives 0.
int screenOf(const QString& display)
{
    const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
    const qsizetype dot = display.lastIndexOf(QLatin1Char('.'));
    if (colon < 0 || dot <= colon)
        return 0;
    // As atoi reads it: the leading digits, 0 without any.
    int screen = 0;
    for (qsizetype i = dot + 1; i < display.size() && display[i].isDigit(); ++i)
        screen = screen * 10 + display[i].digitValue();
    return screen;
}

} // namespace

AppEnvironment AppEnvironment::fromProcess() { return from(QProcessEnvironment::systemEnvironment()); }

AppEnvironment AppEnvironment::from(const QProcessEnvironment& environment)
{
    AppEnvironment values;
    values.rendezvousBase = rendezvousBaseFrom(environment.value(QStringLiteral("TOVI_RENDEZVOUS_BASE")));

    const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    // A relative or empty XDG_RUNTIME_DIR is ignored; for uid 1000 the fallback is
    // <temp>/tovi-1000.
    values.runtimeFolder = runtime.startsWith(QLatin1Char('/'))
                               ? runtime
                               : QDir::tempPath() + QStringLiteral("/tovi-%1").arg(::getuid());

    const QString cache = environment.value(QStringLiteral("XDG_CACHE_HOME"));
    std::filesystem::path cacheBase;
    // Without an absolute XDG_CACHE_HOME and without HOME, cacheBase stays empty and the download
    // folder is the relative path Tovi/updates.
    if (cache.startsWith(QLatin1Char('/')))
        cacheBase = QFile::encodeName(cache).toStdString();
    else if (environment.contains(QStringLiteral("HOME")))
        cacheBase = std::filesystem::path(QFile::encodeName(environment.value(QStringLiteral("HOME"))).toStdString())
                    / ".cache";
    values.updateDownloadFolder = cacheBase / "Tovi" / "updates";

    values.x11Screen = screenOf(environment.value(QStringLiteral("DISPLAY")));
    values.waylandSession = environment.contains(QStringLiteral("WAYLAND_DISPLAY"))
                            || environment.value(QStringLiteral("XDG_SESSION_TYPE"))
                                       .compare(QLatin1String("wayland"), Qt::CaseInsensitive)
                                   == 0;
    const QString animationsOff = environment.value(QStringLiteral("TOVI_ANIMATIONS_OFF"));
    // TOVI_ANIMATIONS_OFF=1 or =yes turns animations off; unset, empty or "0" leaves them on.
    values.animationsOff = !animationsOff.isEmpty() && animationsOff != QLatin1String("0");
    const QString home = QStringLiteral("HOME");
    // HOME is passed only when present, encoded as local file-name bytes; the choice between it
    // and the password entry is left to paths::homeFolder.
    values.homeFolder = paths::homeFolder(environment.contains(home)
                                              ? std::optional(QFile::encodeName(environment.value(home)).toStdString())
                                              : std::nullopt);
    const QString shell = QStringLiteral("SHELL");
    if (environment.contains(shell))
        values.shell = QFile::encodeName(environment.value(shell)).toStdString();
    values.system = environment;
    return values;
}

} // namespace tovi::app
