#pragma once
// A control socket for end-to-end tests and benchmarks, started only in builds made with
// TOVI_TEST_HOOKS: a local socket "tovi-test.socket" next to the single-instance socket (owner
// only), one command per line, one answer line each:
//   "state"            JSON: open windows, section, visible texts (labels and list rows), badges,
//                      banner, status word
//   "grab <file>"      saves the main window as PNG at <file>; "ok" or "error: …"
//   "switch <section>" selects the section; the milliseconds to the new view's first paint
//   "quit"             quits as the tray's "Quit Tovi" does
// Anything else answers "error: unknown command". GUI thread.
#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;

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

private:
    MainWindow* mainWindow() const;
    QByteArray state() const;
    void switchSection(const QString& raw, std::function<void(const QByteArray&)> reply);

    WindowRegistry& m_windows;
    AppNavigation& m_nav;
    std::function<void()> m_quit;
    QLocalServer* m_server = nullptr;
    QString m_error;
};

} // namespace tovi::app
