#pragma once
// Fake D-Bus services for tests of the application's D-Bus clients.
//
// PrivateDBus starts a bus daemon of its own for one test (no service activation, so nothing real
// answers on it) and hands out client connections to it: tests that run in parallel cannot take
// each other's well-known names, and "no such service" really means none.
//
// FakeDBusService is one object (path + interface) on a connection: it records every call, answers
// with scripted replies or errors (an unscripted method gets an empty reply), and emits signals.
// Calls are recorded on the connection's thread; read them from the test after waitForCalls().
#include "support/Patience.hpp"
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QVariantList>

#include <functional>
#include <memory>
#include <mutex>

namespace tovi::app::testing {

class PrivateDBus {
public:
    PrivateDBus();  // starts the daemon; isValid() false when it could not
    ~PrivateDBus(); // closes every connection it made, stops the daemon
    PrivateDBus(const PrivateDBus&) = delete;
    PrivateDBus& operator=(const PrivateDBus&) = delete;

    bool isValid() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    // The bus daemon's process id (a child of the test process); 0 when it did not start.
    qint64 processId() const { return m_daemon ? m_daemon->processId() : 0; }
    // A new client connection to this bus, named uniquely.
    QDBusConnection connect();

private:
    std::unique_ptr<QProcess> m_daemon;
    QString m_configFile;
    QString m_address;
    QStringList m_connectionNames;
};

class FakeDBusService : public QDBusVirtualObject {
    Q_OBJECT
public:
    struct Call {
        QString interface;
        QString member;
        QVariantList arguments;
        QString sender;
    };
    using Handler =
        std::function<QDBusMessage(const QDBusMessage& call)>; // returns the reply; an empty QDBusMessage sends none

    // `interfaceXml`: the <interface> element offered to introspection (may be empty).
    FakeDBusService(QDBusConnection connection, QString objectPath, QString interfaceName, QString interfaceXml = {});
    ~FakeDBusService() override;

    // Registers the object and then takes `serviceName`; false when either fails (name already owned).
    bool registerService(const QString& serviceName);
    void unregisterService();

    void setReply(const QString& member, const QVariantList& outArguments);
    void setError(const QString& member, const QString& errorName, const QString& message);
    void setHandler(const QString& member, Handler handler);

    QList<Call> calls() const;
    QList<Call> calls(const QString& member) const;
    // Processes events until `count` calls arrived or `timeoutMs` passed (real time, woken by events).
    bool waitForCalls(int count, int timeoutMs = tovi::testing::kPatienceMs) const;

    // Emits a signal from the object's path; `interface` empty: the object's interface.
    bool emitSignal(const QString& name, const QVariantList& arguments, const QString& interface = {});

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

Q_SIGNALS:
    void called(const QString& member);

private:
    QDBusConnection m_connection;
    const QString m_path;
    const QString m_interface;
    const QString m_interfaceXml;
    QString m_serviceName;
    bool m_objectRegistered = false;

    mutable std::mutex m_mutex;
    QList<Call> m_calls;
    QHash<QString, Handler> m_handlers;
};

// Records one signal as a client of the bus sees it. The match rule is in place when the
// constructor returns (one round trip to the bus), so a signal emitted afterwards is caught.
class DBusSignalRecorder : public QObject {
    Q_OBJECT
public:
    DBusSignalRecorder(QDBusConnection connection, const QString& path, const QString& interface, const QString& name);
    bool isConnected() const { return m_connected; }
    QList<QDBusMessage> received() const { return m_received; }
    // Processes events until `count` signals arrived or `timeoutMs` passed.
    bool waitFor(int count, int timeoutMs = tovi::testing::kPatienceMs);

public Q_SLOTS:
    void record(const QDBusMessage& message);

private:
    bool m_connected = false;
    QList<QDBusMessage> m_received;
};

} // namespace tovi::app::testing
