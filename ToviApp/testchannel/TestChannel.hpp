#pragma once
// A control socket for end-to-end tests and benchmarks, started only by `tovi-test` (never by the
// product `tovi`): a local socket "tovi-test.socket" next to the single-instance socket (owner
// only), one command per line, one answer line each:
//   "state"            JSON: open windows, section, visible texts (labels and list rows), badges,
//                      banner, status word
//   "grab <file>"      saves the main window as PNG at <file>; "ok" or "error: …"
//   "switch <section>" selects the section; the milliseconds to the new view's first paint
//   "painted <name> [<text>]"  when a widget of that object name (with a text: a label showing
//                      exactly that text) first painted since the last "switch" (or since the
//                      channel started), waiting for it when none has yet
//   "quit"             quits as the tray's "Quit Tovi" does
// Anything else answers "error: unknown command". Times ("painted", the state's "firstPaintAt"
// of the main window and "switchedAt") are milliseconds of the system's monotonic clock, so a
// benchmark that started the process can subtract its own reading. GUI thread.
#include <QObject>
#include <QString>

#include <QHash>

#include <functional>
#include <optional>
#include <vector>

class QEvent;
class QLocalServer;
class QLocalSocket;
class QWidget;

namespace tovi::app {

class AppNavigation;
class MainWindow;
class WindowRegistry;

class TestChannel : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kSocketName = "tovi-test.socket";

    TestChannel(WindowRegistry& windows, AppNavigation& nav, std::function<void()> quit, QObject* parent = nullptr);
    ~TestChannel() override;

    // Listens at <folder>/tovi-test.socket, replacing a stale one. False when it cannot.
    bool listen(const QString& folder);
    QString error() const { return m_error; }

    // Runs one command; `reply` gets the answer line (without newline), at once or later.
    void handle(const QString& line, std::function<void(const QByteArray&)> reply);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Reply = std::function<void(const QByteArray&)>;

    MainWindow* mainWindow() const;
    QByteArray state() const;
    void switchSection(const QString& raw, Reply reply);
    void notePaint(QWidget* widget);
    void recordPaint(const QString& key, double at);

    WindowRegistry& m_windows;
    AppNavigation& m_nav;
    std::function<void()> m_quit;
    QLocalServer* m_server = nullptr;
    QString m_error;
    std::optional<double> m_mainPaintedAt;
    std::optional<double> m_switchedAt;
    QHash<QString, double> m_painted; // "<name>" and "<name> <label text>": first paint since the last switch
    std::vector<std::pair<QString, Reply>> m_waiting;
};

} // namespace tovi::app
