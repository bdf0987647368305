#pragma once
// Opens or shows in the folder a run's deliverable. The file is found on a worker pool (the
// stores' queues can be busy for seconds during an ingest; the GUI thread never waits on them):
// the artifact store's file, else the run's staging folder and the last component of the name.
// The found path, made canonical, must be a regular file inside the artifact store's root or the
// run's staging folder; names "", "." and ".." are refused. Opening refuses desktop launchers and
// executables (an execute bit, a "#!" start, or a type of executable, library, script or AppImage):
// openRefused() lets the view offer "Show in Folder" instead. A missing file does nothing.
// GUI thread; the store, the port and the pool outlive the opener.
#include "store/Artifact.hpp"

#include <QObject>
#include <QString>

#include <filesystem>
#include <optional>
#include <string>

class QThreadPool;

namespace tovi {
class ArtifactStore;
}

namespace tovi::app {

class DesktopPort;

class DeliverableOpener : public QObject {
    Q_OBJECT
public:
    enum class Action { open, reveal };
    enum class Outcome { opened, revealed, missing, refusedName, outsideStore, refusedExecutable };
    Q_ENUM(Outcome)

    struct Located {
        Outcome outcome = Outcome::missing; // opened stands for "found and allowed"
        QString path;                       // canonical, when found
    };

    DeliverableOpener(ArtifactStore& store, DesktopPort& desktop, QThreadPool& pool, QObject* parent = nullptr);

    void open(const std::string& runId, const Artifact& artifact) { start(Action::open, runId, artifact); }
    void reveal(const std::string& runId, const Artifact& artifact) { start(Action::reveal, runId, artifact); }

    // Blocking: finds and checks the file for the action (on the pool in the app; tests call it).
    static Located locate(ArtifactStore& store, const std::string& runId, const Artifact& artifact, Action action);
    // True for a file that must not be handed to the desktop's opener.
    static bool isLauncherOrExecutable(const QString& path);

Q_SIGNALS:
    // After every action, with what happened and the path when one was found.
    void finished(DeliverableOpener::Outcome outcome, const QString& path);
    // Opening was refused because the file runs code; the view may offer to show it instead.
    void openRefused(const QString& path);

private:
    void start(Action action, const std::string& runId, const Artifact& artifact);

    ArtifactStore& m_store;
    DesktopPort& m_desktop;
    QThreadPool& m_pool;
};

} // namespace tovi::app
