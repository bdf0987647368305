#pragma once
// Turns SIGTERM and SIGINT into a Qt signal on the GUI thread: the handler only writes the signal
// number to a pipe, which the event loop watches. Also ignores SIGPIPE (a peer that went away
// shows as a write error instead). One per process; created on the GUI thread.
#include <QObject>

class QSocketNotifier;

namespace tovi::app {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override; // restores the default handlers

Q_SIGNALS:
    void terminationRequested(int signal);

private:
    void drain();
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace tovi::app
