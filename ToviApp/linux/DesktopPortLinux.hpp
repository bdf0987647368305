#pragma once
// The desktop port on a freedesktop.org desktop: URLs and files through the desktop's opener
// (QDesktopServices, i.e. xdg-open or the portal), files shown selected and folders opened by
// org.freedesktop.FileManager1 ShowItems/ShowFolders (asynchronous; the file manager may be
// started on demand). When no file manager answers, the opener opens the folder instead.
// GUI thread.
#include "core/DesktopPort.hpp"

#include <QDBusConnection>
#include <QObject>

#include <functional>

namespace tovi::app {

class DesktopPortLinux final : public QObject, public DesktopPort {
    Q_OBJECT
public:
    using Opener = std::function<bool(const QUrl&)>;

    // `opener` defaults to QDesktopServices::openUrl; tests record instead.
    explicit DesktopPortLinux(QDBusConnection session, Opener opener = {}, QObject* parent = nullptr);

    bool openUrl(const QUrl& url) override;
    bool openFile(const QString& path) override;
    void showItems(const QStringList& paths) override;
    void showFolders(const QStringList& paths) override;

    // file:// URIs as FileManager1 expects them: absolute, percent-encoded.
    static QStringList fileUris(const QStringList& paths);

Q_SIGNALS:
    // After a ShowItems/ShowFolders call has been answered or has fallen back (for tests).
    void requestFinished(bool fileManagerAnswered);

private:
    void callFileManager(const QString& method, const QStringList& paths, const QStringList& fallbackFolders);

    QDBusConnection m_bus;
    Opener m_opener;
};

} // namespace tovi::app
