#include "linux/DesktopPortLinux.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace tovi::app {

namespace {

constexpr auto kService = "org.freedesktop.FileManager1";
constexpr auto kPath = "/org/freedesktop/FileManager1";
constexpr auto kInterface = "org.freedesktop.FileManager1";

QString absolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

} // namespace

DesktopPortLinux::DesktopPortLinux(QDBusConnection session, Opener opener, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(session))
    , m_opener(opener ? std::move(opener) : Opener([](const QUrl& url) { return QDesktopServices::openUrl(url); }))
{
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
    return m_opener(url);
}

bool DesktopPortLinux::openFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    return m_opener(QUrl::fromLocalFile(absolute(path)));
}

void DesktopPortLinux::showItems(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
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

void DesktopPortLinux::callFileManager(const QString& method, const QStringList& paths, const QStringList& fallbackFolders)
{
    auto fallBack = [this, fallbackFolders] {
        for (const QString& folder : fallbackFolders)
            m_opener(QUrl::fromLocalFile(folder));
        Q_EMIT requestFinished(false);
    };
    if (!m_bus.isConnected()) {
        fallBack();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), method);
    call.setArguments({fileUris(paths), QString()});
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
