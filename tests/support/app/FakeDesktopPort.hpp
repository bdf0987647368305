#pragma once
// A DesktopPort that records what would have been opened or shown. openUrl/openFile answer
// `succeeds` (true unless a test sets it false).
#include "core/ports/DesktopPort.hpp"

#include <QList>

namespace tovi::app::testing {

class FakeDesktopPort final : public DesktopPort {
public:
    bool openUrl(const QUrl& url) override
    {
        openedUrls << url;
        return succeeds;
    }
    bool openFile(const QString& path) override
    {
        openedFiles << path;
        return succeeds;
    }
    void showItems(const QStringList& paths) override { shownItems << paths; }
    void showFolders(const QStringList& paths) override { shownFolders << paths; }

    bool succeeds = true;
    QList<QUrl> openedUrls;
    QStringList openedFiles;
    QList<QStringList> shownItems;   // one entry per call
    QList<QStringList> shownFolders; // one entry per call
};

} // namespace tovi::app::testing
