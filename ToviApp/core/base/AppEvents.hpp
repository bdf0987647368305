#pragma once
// The application's notifications by name, as Qt signals emitted on the GUI thread:
// "tovi.didFinishLaunching", "tovi.reopen", "tovi.quickSend.openRequested" and
// "tovi.notes.changed". The daemon core's "tovi.notes.changed" (posted on any thread by the note
// store) arrives here as a queued emit of notesChanged().
#include <QObject>

namespace tovi::app {

class AppEvents : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kDidFinishLaunching = "tovi.didFinishLaunching";
    static constexpr const char* kReopen = "tovi.reopen";
    static constexpr const char* kQuickSendOpenRequested = "tovi.quickSend.openRequested";
    static constexpr const char* kNotesChanged = "tovi.notes.changed";

    // Observes the core's NotificationCenter::shared() for "tovi.notes.changed" until destroyed.
    explicit AppEvents(QObject* parent = nullptr);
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
    std::uint64_t m_notesObserver = 0;
};

} // namespace tovi::app
