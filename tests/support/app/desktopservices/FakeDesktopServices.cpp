// `tovi_fake_desktop_services`: the desktop services a launched `tovi` talks to, on the session bus
// named by DBUS_SESSION_BUS_ADDRESS (the end-to-end test points tovi's system bus there too):
//   org.freedesktop.login1         Inhibit answers a pipe's write end; the read end is watched here
//   org.freedesktop.Notifications  Notify answers an id
//   org.freedesktop.FileManager1   ShowItems and ShowFolders answer empty
// Prints one JSON object per line on standard output: {"event":"ready"} once every name is owned,
// {"event":"call","service":…,"member":…,"arguments":[…]} per method call (login1's Inhibit adds
// "inhibitor": n), {"event":"released","inhibitor":n} when every copy of that inhibitor's
// descriptor has been closed. Ends when standard input closes, on SIGTERM, or when its parent dies.
#include "support/app/FakeDBusService.hpp"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

using tovi::app::testing::FakeDBusService;

namespace {

std::mutex g_outputMutex;

void print(const QJsonObject& event)
{
    const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';
    std::lock_guard lock(g_outputMutex);
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fflush(stdout);
}

QJsonValue describe(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return QStringLiteral("<argument>");
    if (value.metaType().id() == QMetaType::QStringList)
        return QJsonArray::fromStringList(value.toStringList());
    if (value.metaType().id() == QMetaType::QVariantMap)
        return QStringLiteral("<map>");
    return QJsonValue::fromVariant(value);
}

QJsonObject callEvent(const QString& service, const QDBusMessage& call)
{
    QJsonArray arguments;
    for (const QVariant& argument : call.arguments())
        arguments.append(describe(argument));
    return {{QStringLiteral("event"), QStringLiteral("call")},
            {QStringLiteral("service"), service},
            {QStringLiteral("member"), call.member()},
            {QStringLiteral("arguments"), arguments}};
}

// Each inhibitor's read end, watched on a thread of its own until the last write end closes.
class InhibitorWatch {
public:
    ~InhibitorWatch()
    {
        m_stopping = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }

    // A new inhibitor: the write end to hand out (the caller closes it once sent), or -1.
    int open(int number)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return -1;
        const int readEnd = fds[0];
        m_threads.emplace_back([this, readEnd, number] {
            while (!m_stopping) {
                pollfd watched{readEnd, POLLIN, 0};
                if (::poll(&watched, 1, 100) > 0 && (watched.revents & (POLLHUP | POLLERR))) {
                    print({{QStringLiteral("event"), QStringLiteral("released")}, {QStringLiteral("inhibitor"), number}});
                    break;
                }
            }
            ::close(readEnd);
        });
        return fds[1];
    }

private:
    std::atomic<bool> m_stopping{false};
    std::list<std::thread> m_threads; // grown on the bus thread only
};

int g_signalPipe[2] = {-1, -1};

void onTerminate(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv)
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    QCoreApplication app(argc, argv);
    if (::pipe2(g_signalPipe, O_CLOEXEC) != 0)
        return 1;
    std::signal(SIGTERM, onTerminate);
    QSocketNotifier terminated(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&terminated, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }

    InhibitorWatch inhibitors;
    std::atomic<int> inhibitorCount{0};
    const QString login1 = QStringLiteral("org.freedesktop.login1");
    FakeDBusService logind(bus, QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"));
    logind.setHandler(QStringLiteral("Inhibit"), [&](const QDBusMessage& call) {
        const int number = ++inhibitorCount;
        QJsonObject event = callEvent(login1, call);
        event[QStringLiteral("inhibitor")] = number;
        const int writeEnd = inhibitors.open(number);
        if (writeEnd < 0)
            return call.createErrorReply(QDBusError::Failed, QStringLiteral("no pipe"));
        QDBusMessage reply = call.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(writeEnd)));
        ::close(writeEnd); // the descriptor object holds a copy of its own
        print(event);
        return reply;
    });

    const QString notifications = QStringLiteral("org.freedesktop.Notifications");
    FakeDBusService notifier(bus, QStringLiteral("/org/freedesktop/Notifications"), notifications);
    std::atomic<uint> notificationCount{0};
    notifier.setHandler(QStringLiteral("Notify"), [&](const QDBusMessage& call) {
        print(callEvent(notifications, call));
        return call.createReply(QVariant::fromValue(++notificationCount));
    });
    notifier.setReply(QStringLiteral("GetServerInformation"),
                      {QStringLiteral("fake"), QStringLiteral("tovi-tests"), QStringLiteral("1.0"), QStringLiteral("1.2")});
    notifier.setReply(QStringLiteral("GetCapabilities"), {QStringList{QStringLiteral("body")}});

    const QString fileManager = QStringLiteral("org.freedesktop.FileManager1");
    FakeDBusService files(bus, QStringLiteral("/org/freedesktop/FileManager1"), fileManager);
    for (const QString& member : {QStringLiteral("ShowItems"), QStringLiteral("ShowFolders")}) {
        files.setHandler(member, [fileManager](const QDBusMessage& call) {
            print(callEvent(fileManager, call));
            return call.createReply();
        });
    }

    if (!logind.registerService(login1) || !notifier.registerService(notifications)
        || !files.registerService(fileManager)) {
        std::fprintf(stderr, "a service name is taken on this bus\n");
        return 1;
    }
    print({{QStringLiteral("event"), QStringLiteral("ready")}});
    return QCoreApplication::exec();
}
