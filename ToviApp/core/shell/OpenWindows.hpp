#pragma once
// Which of Tovi's windows are open (main, welcome, settings, Quick Send, update; alerts are not
// counted), and whether the user's close of one leaves the application with nothing on screen to
// come back through: no window open, no tray host, no quit under way. That moment brings the
// "still running" notice, once per process. A window the program hides (an update window its
// driver hides) leaves the set without a notice; "Open Tovi" shows main before the welcome window
// goes, so that close leaves a window open. The windows report what happens to them; this class
// only decides. GUI thread.
#include <QSet>
#include <QString>

namespace tovi::app {

class OpenWindows {
public:
    // Shown, or restored from minimized: the window counts as open.
    void shown(const QString& id);
    // Hidden by the program: no longer open, and nothing is said.
    void hiddenByProgram(const QString& id);
    // Closed by the user (close button, Escape, the close key). True when this close should bring
    // the notice: it left no window open, there is no tray host, no quit is under way, and the
    // notice has not been given in this process yet.
    [[nodiscard]] bool closedByUser(const QString& id, bool trayHostPresent);
    // From the quit on, no close brings the notice.
    void quitting() { m_quitting = true; }

    bool isOpen(const QString& id) const { return m_open.contains(id); }

private:
    QSet<QString> m_open;
    bool m_quitting = false;
    bool m_noticeGiven = false;
};

} // namespace tovi::app
