#pragma once
// Opens URLs and files, shows files in the file manager and opens folders. Linux: the desktop's
// opener (xdg-open) and org.freedesktop.FileManager1 ShowItems/ShowFolders, falling back
// to opening the folder. Every "open", "reveal" or "show in folder" goes through this port.
#include <QString>
#include <QStringList>
#include <QUrl>

namespace tovi::app {

class DesktopPort {
public:
    virtual ~DesktopPort() = default;
    // An https/http/mailto URL or a file:// URL, opened by the desktop's default handler.
    virtual bool openUrl(const QUrl& url) = 0;
    // Opens a local file with its default application.
    virtual bool openFile(const QString& path) = 0;
    // Shows these files selected in the file manager (asynchronous); without a file manager
    // service, opens the folder of the first one.
    virtual void showItems(const QStringList& paths) = 0;
    // Opens these folders in the file manager (asynchronous), else through the opener.
    virtual void showFolders(const QStringList& paths) = 0;
};

} // namespace tovi::app
