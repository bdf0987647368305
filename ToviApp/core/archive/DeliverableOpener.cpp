#include "core/archive/DeliverableOpener.hpp"

#include "core/base/ContainedPath.hpp"
#include "core/base/GuiContinuation.hpp"
#include "core/ports/DesktopPort.hpp"
#include "platform/PathNames.hpp"
#include "store/ArtifactStore.hpp"
#include "store/NoteStore.hpp"

#include <QFile>
#include <QMimeDatabase>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>

namespace tovi::app {

DeliverableOpener::DeliverableOpener(ArtifactStore& store, DesktopPort& desktop, QThreadPool& pool, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_desktop(desktop)
    , m_pool(pool)
{
}

bool DeliverableOpener::isLauncherOrExecutable(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return true; // cannot tell: do not open
    if (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))
        return true;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.read(2) == "#!")
        return true;
    static const char* const kRefused[] = {
        "application/x-desktop",
        "application/x-executable",
        "application/x-sharedlib",
        "application/x-pie-executable",
        "application/x-shellscript",
        "application/x-ms-dos-executable",
        "application/x-msdownload",
        "application/vnd.appimage",
        "application/x-iso9660-appimage",
        "application/x-perl",
        "text/x-python",
        "text/x-python3",
        "application/x-ruby",
        "application/x-csh",
        "application/x-java-archive",
        "application/x-object",
        "application/x-core",
    };
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    for (const char* name : kRefused)
        if (type.inherits(QLatin1String(name)))
            return true;
    const QString name = type.name();
    return name.contains(QLatin1String("executable")) || name.contains(QLatin1String("script"))
           || name.contains(QLatin1String("appimage")) || name.contains(QLatin1String("sharedlib"));
}

DeliverableOpener::Located DeliverableOpener::locate(ArtifactStore& store, const std::string& runId,
                                                     const Artifact& artifact, Action action)
{
    const std::string name = paths::lastComponent(artifact.name);
    if (name.empty() || name == "." || name == ".." || name == "/")
        return {Outcome::refusedName, {}};
    const std::filesystem::path staging = store.rootURL() / NoteStore::sanitizeId(runId);
    const std::filesystem::path candidate = store.fileURL(runId, artifact.id).value_or(staging / name);

    const auto path = canonicalPath(candidate);
    if (!path)
        return {Outcome::missing, {}};
    const QString text = QString::fromStdString(path->string());
    std::error_code error;
    if (!std::filesystem::is_regular_file(*path, error))
        return {Outcome::outsideStore, text};
    const auto storeRoot = canonicalPath(store.rootURL() / ".store");
    if (!isInside(*path, storeRoot) && !isInside(*path, canonicalPath(staging)))
        return {Outcome::outsideStore, text};
    if (action == Action::open && isLauncherOrExecutable(text))
        return {Outcome::refusedExecutable, text};
    return {action == Action::open ? Outcome::opened : Outcome::revealed, text};
}

void DeliverableOpener::start(Action action, const std::string& runId, const Artifact& artifact)
{
    ArtifactStore* store = &m_store;
    auto located = QtConcurrent::run(&m_pool,
                                     [store, runId, artifact, action] { return locate(*store, runId, artifact, action); });
    continueOnGui(located, this, [this](Located found) {
        switch (found.outcome) {
        case Outcome::opened:
            m_desktop.openFile(found.path);
            break;
        case Outcome::revealed:
            m_desktop.showItems({found.path});
            break;
        case Outcome::refusedExecutable:
            Q_EMIT openRefused(found.path);
            break;
        case Outcome::missing:
        case Outcome::refusedName:
        case Outcome::outsideStore:
            break;
        }
        Q_EMIT finished(found.outcome, found.path);
    });
}

} // namespace tovi::app
