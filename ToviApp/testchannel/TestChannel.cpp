/*
 * Serves test commands over a local socket. listen installs an application-wide event filter and a
 * QLocalServer, and each incoming line goes to handle, whose reply callback may fire at once or
 * later. Paint events seen by the filter pass through notePaint and recordPaint into m_painted,
 * keyed by object name and, for labels, by name plus text, keeping only the first time. Pending
 * "painted" queries wait in m_waiting until recordPaint meets their key. switchSection clears
 * m_painted and stamps the switch, so later answers count from it.
 */
#include "testchannel/TestChannel.hpp"

#include "core/mainwindow/AppNavigation.hpp"
#include "core/mainwindow/MainSection.hpp"
#include "widgets/design/DegradedBanner.hpp"
#include "widgets/mainwindow/MainWindow.hpp"
#include "widgets/mainwindow/SidebarNavRow.hpp"
#include "widgets/mainwindow/WindowRegistry.hpp"
#include "widgets/style/ThemedLabel.hpp"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <ctime>
#include <memory>

namespace tovi::app {

namespace {

// Calls `painted` once, when the watched widget's first paint event arrives.
class FirstPaint final : public QObject {
public:
    // Parented to the widget, so it is destroyed with the widget even if no paint ever comes.
    FirstPaint(QWidget* widget, std::function<void()> painted)
        : QObject(widget)
        , m_painted(std::move(painted))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The callback is moved out and cleared before it runs, so a paint arriving during it
        // cannot call it twice. Deletion is deferred because Qt is still inside this call, and
        // returning false lets the paint go on as usual.
        if (event->type() == QEvent::Paint && m_painted) {
            auto painted = std::move(m_painted);
            m_painted = nullptr;
            watched->removeEventFilter(this);
            painted();
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> m_painted;
};

// The registry ids that state() checks, in the order its "windows" array lists them.
const char* const kWindowIds[] = {"main", "onboarding", "settings", "quick-send", "update"};

double monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Example: tv_sec 5 and tv_nsec 250000 give 5000.25 ms.
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Three decimals, so 5000.25 becomes "5000.250".
QByteArray msText(double ms) { return QByteArray::number(ms, 'f', 3); }

// An unset time becomes JSON null.
QJsonValue msValue(const std::optional<double>& ms) { return ms ? QJsonValue(*ms) : QJsonValue(); }

} // namespace

TestChannel::TestChannel(WindowRegistry& windows, AppNavigation& nav, std::function<void()> quit, QObject* parent)
    : QObject(parent)
    , m_windows(windows)
    , m_nav(nav)
    , m_quit(std::move(quit))
{
}

TestChannel::~TestChannel()
{
    // Undoes the application-wide filter from listen; the application may already be gone at
    // shutdown, hence the check.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool TestChannel::listen(const QString& folder)
{
    const QString path = QDir(folder).filePath(QString::fromLatin1(kSocketName));
    // Removes a leftover socket at that path so the new server can bind it.
    QLocalServer::removeServer(path);
    // Every paint in the application passes here, from the first one on.
    QCoreApplication::instance()->installEventFilter(this);
    // The filter above stays installed even when listening fails below, so paints are still
    // recorded.
    m_server = new QLocalServer(this);
    // Restricts the socket to the user running the process.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        m_error = m_server->errorString();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // Drains every pending connection, since one newConnection signal can stand for several.
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            // The socket deletes itself on disconnect; its lambdas use the socket as context, so
            // they go with it.
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                // Handles each complete line buffered so far; a partial line waits for the next
                // readyRead.
                while (socket->canReadLine()) {
                    const QString line = QString::fromUtf8(socket->readLine()).trimmed();
                    // A reply can come long after this line (a "painted" wait, a switch's first
                    // paint), so it holds a QPointer and drops the answer if the socket is gone by
                    // then.
                    QPointer<QLocalSocket> guarded(socket);
                    handle(line, [guarded](const QByteArray& answer) {
                        if (!guarded)
                            return;
                        guarded->write(answer + '\n');
                        guarded->flush();
                    });
                }
            });
        }
    });
    return true;
}

void TestChannel::handle(const QString& line, std::function<void(const QByteArray&)> reply)
{
    // The first word is the command and the rest the argument, so "painted title Hello world"
    // looks up "title Hello world", the key recordPaint uses for a label named title showing
    // "Hello world".
    const QString command = line.section(QLatin1Char(' '), 0, 0);
    const QString argument = line.section(QLatin1Char(' '), 1).trimmed();
    if (command == QLatin1String("state")) {
        reply(state());
    } else if (command == QLatin1String("grab")) {
        MainWindow* window = mainWindow();
        if (!window || argument.isEmpty())
            return reply("error: no main window or no file");
        reply(window->grab().save(argument, "PNG") ? QByteArray("ok") : QByteArray("error: cannot write"));
    } else if (command == QLatin1String("switch")) {
        switchSection(argument, std::move(reply));
    } else if (command == QLatin1String("painted")) {
        if (argument.isEmpty())
            return reply("error: no object name");
        // A paint recorded since the last switch answers at once; otherwise the reply waits until
        // recordPaint sees that key.
        if (const auto found = m_painted.constFind(argument); found != m_painted.constEnd())
            return reply(msText(*found));
        m_waiting.emplace_back(argument, std::move(reply));
    } else if (command == QLatin1String("quit")) {
        // Answers before quitting, while the socket still exists.
        reply("ok");
        if (m_quit)
            m_quit();
    } else {
        reply("error: unknown command");
    }
}

MainWindow* TestChannel::mainWindow() const { return qobject_cast<MainWindow*>(m_windows.window(QStringLiteral("main"))); }

QByteArray TestChannel::state() const
{
    QJsonObject state;
    QJsonArray open;
    QJsonArray texts;
    for (const char* id : kWindowIds) {
        QWidget* window = m_windows.window(QString::fromLatin1(id));
        // Only shown windows add their ids and texts.
        if (!window || !window->isVisible())
            continue;
        open.append(QString::fromLatin1(id));
        for (const QLabel* label : window->findChildren<QLabel*>())
            if (label->isVisibleTo(window) && !label->text().isEmpty())
                texts.append(label->text());
        // Lists whose rows a delegate paints carry their texts in the model.
        for (const QAbstractItemView* list : window->findChildren<QAbstractItemView*>()) {
            const QAbstractItemModel* model = list->model();
            if (!list->isVisibleTo(window) || !model)
                continue;
            // Reads column 0 of each row only.
            for (int row = 0; row < model->rowCount(); ++row)
                if (const QString text = model->index(row, 0).data().toString(); !text.isEmpty())
                    texts.append(text);
        }
    }
    state[QStringLiteral("windows")] = open;
    state[QStringLiteral("texts")] = texts;
    state[QStringLiteral("section")] = rawValue(m_nav.section());
    if (MainWindow* window = mainWindow()) {
        QJsonObject badges;
        for (SidebarNavRow* row : window->navRows())
            if (const auto badge = row->badge())
                badges[rawValue(row->section())] = *badge;
        state[QStringLiteral("badges")] = badges;
        state[QStringLiteral("banner")] = window->banner() ? QJsonValue(window->banner()->messageLabel()->text())
                                                           : QJsonValue();
        state[QStringLiteral("status")] = window->statusWord()->text();
    }
    state[QStringLiteral("firstPaintAt")] = msValue(m_mainPaintedAt);
    state[QStringLiteral("switchedAt")] = msValue(m_switchedAt);
    return QJsonDocument(state).toJson(QJsonDocument::Compact);
}

void TestChannel::switchSection(const QString& raw, Reply reply)
{
    const std::optional<MainSection> section = mainSectionFromRawValue(raw);
    MainWindow* window = mainWindow();
    if (!section || !window || !window->isVisible())
        return reply("error: unknown section or no main window");
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    // Selecting the current section again would paint nothing new, so it first moves elsewhere
    // (notes when the target is home, else home); the timer restarts afterwards so this detour is
    // not counted.
    if (m_nav.section() == *section)
        m_nav.setSection(*section == MainSection::home ? MainSection::notes : MainSection::home);
    timer->restart();
    m_switchedAt = monotonicMs();
    // From here on "painted" answers refer only to paints after this switch.
    m_painted.clear();
    m_nav.setSection(*section);
    QWidget* view = window->sectionView();
    if (!view)
        return reply("error: no section view");
    // Answers with the milliseconds from the restart to the new view's first paint; update() makes
    // sure a paint is scheduled.
    new FirstPaint(view, [timer, reply] { reply(QByteArray::number(timer->elapsed())); });
    view->update();
}

bool TestChannel::eventFilter(QObject* watched, QEvent* event)
{
    // Only widget paints are noted, and returning false never consumes the event.
    if (event->type() == QEvent::Paint && watched->isWidgetType())
        notePaint(static_cast<QWidget*>(watched));
    return false;
}

void TestChannel::notePaint(QWidget* widget)
{
    const double at = monotonicMs();
    // Set once for the first MainWindow paint and never cleared by a switch.
    if (!m_mainPaintedAt && qobject_cast<MainWindow*>(widget))
        m_mainPaintedAt = at;
    const QString name = widget->objectName();
    // Unnamed widgets are not recorded beyond the main window's time above.
    if (name.isEmpty())
        return;
    recordPaint(name, at);
    if (const auto* label = qobject_cast<QLabel*>(widget))
        recordPaint(name + QLatin1Char(' ') + label->text(), at);
}

void TestChannel::recordPaint(const QString& key, double at)
{
    // Only the first paint of a key counts until the next switch clears the table.
    if (m_painted.contains(key))
        return;
    m_painted.insert(key, at);
    for (auto waiting = m_waiting.begin(); waiting != m_waiting.end();) {
        if (waiting->first != key) {
            ++waiting;
            continue;
        }
        Reply reply = std::move(waiting->second);
        // erase returns the next entry, so every waiter on the same key is answered in one pass.
        waiting = m_waiting.erase(waiting);
        reply(msText(at));
    }
}

} // namespace tovi::app
