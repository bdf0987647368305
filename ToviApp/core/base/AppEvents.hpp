#pragma once
// The application's notifications, as Qt signals emitted on the GUI thread: launch finished,
// reopen, quick send asked for, notes changed. The daemon core's "tovi.notes.changed" (posted on
// any thread by the note store to the notification center given here) arrives as a queued emit of
// notesChanged().
#include "platform/NotificationCenter.hpp"

#include <QObject>

namespace tovi::app {

class AppEvents : public QObject {
    Q_OBJECT
public:
    // Observes `notifications` for "tovi.notes.changed" until destroyed; the center must outlive
    // this object.
    explicit AppEvents(NotificationCenter& notifications, QObject* parent = nullptr);
    ~AppEvents() override;

    // Each post emits its signal on the GUI thread: at once when called there, else queued.
    void postDidFinishLaunching();
    void postReopen();
    void postQuickSendOpenRequested();
    void postNotesChanged();

Q_SIGNALS:
    void didFinishLaunching();
    void reopen();
    void quickSendOpenRequested();
    void notesChanged();

private:
    void emitOnOwnThread(void (AppEvents::*signal)());
    NotificationCenter& m_notifications;
    NotificationCenter::Token m_notesObserver = 0;
};

} // namespace tovi::app
