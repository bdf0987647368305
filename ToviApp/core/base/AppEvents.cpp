/*
 * Turns the notification center's notes-changed notification and the post calls into signals on
 * this object's thread. The observer registered in the constructor is removed in the destructor.
 * Both paths check a QPointer when the queued call runs, so a call that lands after destruction
 * does nothing.
 */
#include "core/base/AppEvents.hpp"

#include "platform/NotificationCenter.hpp"
#include "store/NoteStore.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace tovi::app {

AppEvents::AppEvents(NotificationCenter& notifications, QObject* parent)
    : QObject(parent)
    , m_notifications(notifications)
{
    QPointer<AppEvents> guard(this);
    m_notesObserver = m_notifications.addObserver(kNotesChangedNotification, [guard](const std::string&) {
        // Any thread: hop to the GUI thread; a post after destruction (or after the application
        // object has gone, at exit) is dropped.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        // Queued onto the application object's thread; the guard is checked only when the call
        // runs there.
        QMetaObject::invokeMethod(
            app,
            [guard] {
                if (guard)
                    Q_EMIT guard->notesChanged();
            },
            Qt::QueuedConnection);
    });
}

AppEvents::~AppEvents() { m_notifications.removeObserver(m_notesObserver); }

void AppEvents::emitOnOwnThread(void (AppEvents::*signal)())
{
    // On the object's own thread the signal is emitted directly, so its slots run before the post
    // call returns.
    if (QThread::currentThread() == thread()) {
        Q_EMIT(this->*signal)();
        return;
    }
    QPointer<AppEvents> guard(this);
    QMetaObject::invokeMethod(
        this,
        [guard, signal] {
            // The signal arrives as a member pointer and is emitted through the guarded pointer.
            if (guard)
                Q_EMIT((guard.data())->*signal)();
        },
        Qt::QueuedConnection);
}

void AppEvents::postDidFinishLaunching() { emitOnOwnThread(&AppEvents::didFinishLaunching); }
void AppEvents::postReopen() { emitOnOwnThread(&AppEvents::reopen); }
void AppEvents::postQuickSendOpenRequested() { emitOnOwnThread(&AppEvents::quickSendOpenRequested); }
void AppEvents::postNotesChanged() { emitOnOwnThread(&AppEvents::notesChanged); }

} // namespace tovi::app
