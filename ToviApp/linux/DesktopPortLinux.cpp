/*
 * Opens URLs and files by running an opener program in a child process, and shows files or folders
 * through the FileManager1 D-Bus service. When the bus call cannot be made or fails, it falls back
 * to opening folders with the opener. Results arrive through signals: openFailed for an open that
 * did not happen, and requestFinished once a file-manager request has settled.
 */
#include "linux/DesktopPortLinux.hpp"

#include "linux/ChildDescriptors.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace tovi::app {

namespace {

constexpr auto kService = "org.freedesktop.FileManager1";
constexpr auto kPath = "/org/freedesktop/FileManager1";
constexpr auto kInterface = "org.freedesktop.FileManager1";

// Resolves a path against the current directory and removes . and .. parts; with /home/u as the
// current directory, docs/../a.txt gives /home/u/a.txt.
QString absolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

} // namespace

// An empty opener falls back to runOpenerProgram, which reads m_openerProgram at each call.
DesktopPortLinux::DesktopPortLinux(QDBusConnection session, Opener opener, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(session))
    , m_opener(opener ? std::move(opener) : Opener([this](const QUrl& url) { return runOpenerProgram(url); }))
{
}

// Replaces any opener given at construction, a test's recorder included.
void DesktopPortLinux::openThrough(const QString& program)
{
    m_openerProgram = program;
    m_opener = [this](const QUrl& url) { return runOpenerProgram(url); };
}

QString DesktopPortLinux::openerExitText(int status)
{
    // Only nonzero statuses reach this; an unlisted one such as 5 gives the generic text with the
    // number.
    switch (status) {
    case 1:
        return QStringLiteral("the opener refused its arguments");
    case 2:
        return QStringLiteral("the file does not exist");
    case 3:
        return QStringLiteral("no application is set up for this kind of file");
    case 4:
        return QStringLiteral("the application failed to open it");
    default:
        return QStringLiteral("the opener exited with status %1").arg(status);
    }
}

// Fails here only when the opener refuses at once. runOpenerProgram always returns true and
// reports failures later through openFailed.
bool DesktopPortLinux::open(const QUrl& url)
{
    if (m_opener(url))
        return true;
    Q_EMIT openFailed(url, QStringLiteral("the desktop's opener could not be started"));
    return false;
}

bool DesktopPortLinux::runOpenerProgram(const QUrl& url)
{
    // The opener may stay until the application it started ends; its output is not ours to keep.
    // It and what it starts get none of our descriptors (a browser holding the daemon's port would
    // keep the next launch from listening), and no parent-death signal: they outlive us.
    auto* process = new QProcess(this);
    inheritOnlyStandardDescriptors(*process);
    process->setProgram(m_openerProgram);
    // A local file is passed as a plain path, and any other URL fully percent-encoded.
    process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    connect(process, &QProcess::finished, this, [this, process, url](int status, QProcess::ExitStatus how) {
        process->deleteLater();
        if (how == QProcess::NormalExit && status == 0)
            return;
        Q_EMIT openFailed(url, how == QProcess::NormalExit ? openerExitText(status) : QStringLiteral("the opener crashed"));
    });
    // When the program fails to start, finished never comes, so the process is deleted here. A
    // crash arrives through finished, which reports it.
    connect(process, &QProcess::errorOccurred, this, [this, process, url](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        Q_EMIT openFailed(url, QFileInfo(m_openerProgram).fileName() + QStringLiteral(": ") + process->errorString());
    });
    process->start();
    return true;
}

QStringList DesktopPortLinux::fileUris(const QStringList& paths)
{
    QStringList uris;
    for (const QString& path : paths)
        uris << QString::fromLatin1(QUrl::fromLocalFile(absolute(path)).toEncoded(QUrl::FullyEncoded));
    return uris;
}

bool DesktopPortLinux::openUrl(const QUrl& url)
{
    if (!url.isValid() || url.isRelative())
        return false;
    return open(url);
}

bool DesktopPortLinux::openFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    return open(QUrl::fromLocalFile(absolute(path)));
}

void DesktopPortLinux::showItems(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    // The fallback opens only the folder that holds the first item.
    callFileManager(QStringLiteral("ShowItems"), paths, {QFileInfo(absolute(paths.first())).absolutePath()});
}

void DesktopPortLinux::showFolders(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    QStringList folders;
    for (const QString& path : paths)
        folders << absolute(path);
    callFileManager(QStringLiteral("ShowFolders"), paths, folders);
}

// The call carries the URIs and an empty startup id. The fallback holds its own copy of the
// folders because it may run after this call has returned. A disconnected bus makes the fallback
// run at once, so requestFinished(false) is emitted before this returns.
void DesktopPortLinux::callFileManager(const QString& method, const QStringList& paths, const QStringList& fallbackFolders)
{
    auto fallBack = [this, fallbackFolders] {
        for (const QString& folder : fallbackFolders)
            open(QUrl::fromLocalFile(folder));
        Q_EMIT requestFinished(false);
    };
    if (!m_bus.isConnected()) {
        fallBack();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), method);
    call.setArguments({fileUris(paths), QString()});
    // The reply is awaited for at most 10 seconds; a timeout arrives as an error and so also falls
    // back.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 10000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, fallBack] {
        watcher->deleteLater();
        if (watcher->isError()) {
            fallBack();
            return;
        }
        Q_EMIT requestFinished(true);
    });
}

} // namespace tovi::app
