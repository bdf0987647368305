#pragma once
// The desktop port on a freedesktop.org desktop: URLs and files through the desktop's opener
// (xdg-open, watched for its exit status; an open that does not happen is reported by openFailed;
// the opener inherits only descriptors 0-2), files shown selected and folders opened by
// org.freedesktop.FileManager1 ShowItems/ShowFolders (asynchronous; the file manager may be
// started on demand). When no file manager answers, the opener opens the folder instead.
// GUI thread.
#include "core/ports/DesktopPort.hpp"

#include <QDBusConnection>
#include <QObject>

#include <functional>

namespace tovi::app {

class DesktopPortLinux final : public QObject, public DesktopPort {
    Q_OBJECT
public:
    using Opener = std::function<bool(const QUrl&)>;

    // `opener` defaults to xdg-open found on PATH (not QDesktopServices, whose child would inherit
    // every descriptor); tests record instead. An opener that returns false reports openFailed.
    explicit DesktopPortLinux(QDBusConnection session, Opener opener = {}, QObject* parent = nullptr);

    bool openUrl(const QUrl& url) override;
    bool openFile(const QString& path) override;
    void showItems(const QStringList& paths) override;
    void showFolders(const QStringList& paths) override;

    // file:// URIs as FileManager1 expects them: absolute, percent-encoded.
    static QStringList fileUris(const QStringList& paths);
    // What xdg-open's exit status means, for the failure's detail.
    static QString openerExitText(int status);
    // Opens through `program` (xdg-open or one that behaves like it) and reports its failures,
    // such as no application set up for a kind of file, through openFailed.
    void openThrough(const QString& program);

Q_SIGNALS:
    // After a ShowItems/ShowFolders call has been answered or has fallen back (for tests).
    void requestFinished(bool fileManagerAnswered);
    // An open handed to the opener did not happen (no application for it, no opener at all).
    void openFailed(const QUrl& url, const QString& error);

private:
    void callFileManager(const QString& method, const QStringList& paths, const QStringList& fallbackFolders);
    bool open(const QUrl& url);
    bool runOpenerProgram(const QUrl& url);

    QDBusConnection m_bus;
    Opener m_opener;
    QString m_openerProgram = QStringLiteral("xdg-open");
};

} // namespace tovi::app
