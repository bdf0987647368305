/*
 * Builds the sandboxed environment for a launched tovi and starts the program in it.
 */
#include "support/app/ToviProcess.hpp"
#include "support/Patience.hpp"

namespace tovi::app::testing {

QProcessEnvironment toviEnvironment(const std::filesystem::path& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // insert replaces any value inherited from this process, so all four folders point into home.
    const auto set = [&](const char* name, const std::filesystem::path& path) {
        env.insert(QString::fromLatin1(name), QString::fromStdString(path.string()));
    };
    set("HOME", home);
    set("XDG_CONFIG_HOME", home / "config");
    set("XDG_DATA_HOME", home / "data");
    set("XDG_STATE_HOME", home / "state");
    env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the real X server
    env.remove(QStringLiteral("TOVI_DAEMON_TOKEN"));
    return env;
}

bool startTovi(QProcess& process, const QProcessEnvironment& env, const QString& program)
{
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Without a program, the executable whose path the build passed in is started, with no
    // arguments.
    process.start(program.isEmpty() ? QStringLiteral(TOVI_APP_EXECUTABLE) : program, {});
    return process.waitForStarted(tovi::testing::kPatienceMs);
}

} // namespace tovi::app::testing
