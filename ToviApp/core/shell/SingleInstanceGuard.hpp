#pragma once
// One running application per user. The owner holds an exclusive lock on "tovi.lock" and listens
// on the local socket "tovi.socket", both in the folder given (the application's is
// AppEnvironment::runtimeFolder: $XDG_RUNTIME_DIR, else a 0700 "tovi-<uid>" in the temporary
// folder), owner-only. A later launch finds the lock taken, sends "reopen" to the
// owner and should exit 0; the owner emits reopenRequested(). Because the kernel drops the lock
// of a crashed owner, a stale socket is simply replaced, and of two launches at once exactly one
// wins the lock. Other messages are ignored.
//
// acquire() needs no QCoreApplication (main calls it before anything else); listen() runs after
// the application object exists. GUI thread.
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace tovi::app {

class SingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        owner,     // this process runs the application
        reopened,  // another instance owns it and got "reopen": exit 0
        unreached, // another instance holds the lock but could not be told in time: exit 0 too
        failed,    // the folder or lock file is unusable (see error()): run unguarded
    };

    explicit SingleInstanceGuard(QString folder, QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    Outcome acquire();
    // Owner only: starts listening for later launches. False (see error()) when it cannot.
    bool listen();

    QString folder() const { return m_folder; }
    QString socketPath() const;
    QString error() const { return m_error; }

Q_SIGNALS:
    void reopenRequested();

private:
    bool sendReopen();
    void readMessage(QLocalSocket* socket);

    QString m_folder;
    QString m_error;
    int m_lockFd = -1;
    QLocalServer* m_server = nullptr;
};

} // namespace tovi::app
