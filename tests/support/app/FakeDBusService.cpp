/*
 * Runs a private dbus-daemon from a generated config file and hands out uniquely named connections
 * to it, which are closed before the daemon is stopped. FakeDBusService is a virtual object on one
 * of those connections. It records each method call under a mutex, looks up a scripted handler by
 * member name, and builds the reply outside the lock. DBusSignalRecorder subscribes to one signal
 * and gathers the messages it receives while the test waits on the event loop.
 */
#include "support/app/FakeDBusService.hpp"
#include "support/Patience.hpp"

#include "support/app/WaitUntil.hpp"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QUuid>

namespace tovi::app::testing {

namespace {

// No <servicedir>: nothing is activated on demand, so only the fakes answer.
constexpr char kBusConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

PrivateDBus::PrivateDBus()
{
    const QString runtime = QDir::tempPath();
    // A UUID in the file name keeps parallel tests from overwriting each other's config. %1 in the
    // config becomes this same temporary directory, where the daemon creates its socket.
    m_configFile = runtime + QStringLiteral("/tovi-test-bus-%1.conf").arg(QUuid::createUuid().toString(QUuid::Id128));
    QFile config(m_configFile);
    // Every early return leaves m_address empty, which is what isValid() reports as failure.
    if (!config.open(QIODevice::WriteOnly))
        return;
    config.write(QString::fromLatin1(kBusConfig).arg(runtime).toUtf8());
    config.close();

    m_daemon = std::make_unique<QProcess>();
    m_daemon->setProcessChannelMode(QProcess::SeparateChannels);
    // --nofork keeps the daemon as this QProcess's own child, so terminate() reaches it.
    // --print-address=1 writes the bus address to standard output.
    m_daemon->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + m_configFile,
                                                    QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_daemon->waitForStarted(tovi::testing::kPatienceMs))
        return;
    QByteArray line;
    const QDeadlineTimer deadline(tovi::testing::kPatienceMs);
    // Output may arrive in pieces, so it is gathered until a newline shows up or the single
    // patience deadline runs out.
    while (!line.contains('\n') && !deadline.hasExpired() && m_daemon->waitForReadyRead(int(deadline.remainingTime())))
        line += m_daemon->readAllStandardOutput();
    // trimmed() removes the newline; a daemon that printed nothing leaves the address empty.
    m_address = QString::fromUtf8(line.trimmed());
}

PrivateDBus::~PrivateDBus()
{
    // Connections are closed first, while the daemon is still there to see them leave.
    for (const QString& name : m_connectionNames)
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon) {
        m_daemon->terminate();
        // The daemon gets three seconds to exit after SIGTERM, then it is killed. The second wait
        // reaps it.
        if (!m_daemon->waitForFinished(3000))
            m_daemon->kill();
        m_daemon->waitForFinished(3000);
    }
    if (!m_configFile.isEmpty())
        QFile::remove(m_configFile);
}

QDBusConnection PrivateDBus::connect()
{
    // QDBusConnection::connectToBus returns the existing connection when a name is already in use,
    // so a fresh name is what makes each connection new. The names are kept so the destructor can
    // close them.
    const QString name = QStringLiteral("tovi-test-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    m_connectionNames << name;
    return QDBusConnection::connectToBus(m_address, name);
}

FakeDBusService::FakeDBusService(QDBusConnection connection, QString objectPath, QString interfaceName,
                                 QString interfaceXml)
    : m_connection(std::move(connection))
    , m_path(std::move(objectPath))
    , m_interface(std::move(interfaceName))
    , m_interfaceXml(std::move(interfaceXml))
{
}

// Unregistering here stops the connection from dispatching to an object that is being destroyed.
FakeDBusService::~FakeDBusService() { unregisterService(); }

bool FakeDBusService::registerService(const QString& serviceName)
{
    // The object is registered only once; it is retried only if an earlier attempt failed.
    if (!m_objectRegistered)
        m_objectRegistered = m_connection.registerVirtualObject(m_path, this, QDBusConnection::SingleNode);
    if (!m_objectRegistered)
        return false;
    // DontQueueService together with DontAllowReplacement makes an owned name fail at once instead
    // of waiting in the queue for it.
    const auto reply = m_connection.interface()->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                                                 QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered)
        return false;
    // The name is recorded only after it has been obtained, so unregisterService() never releases
    // a name this object does not hold.
    m_serviceName = serviceName;
    return true;
}

void FakeDBusService::unregisterService()
{
    // Safe to call repeatedly: the name and the registration flag are cleared, so a second call
    // does nothing.
    if (!m_serviceName.isEmpty())
        m_connection.unregisterService(m_serviceName);
    m_serviceName.clear();
    if (m_objectRegistered)
        m_connection.unregisterObject(m_path);
    m_objectRegistered = false;
}

void FakeDBusService::setReply(const QString& member, const QVariantList& outArguments)
{
    // The arguments are captured by value, so every later call to `member` gets the same reply.
    setHandler(member, [outArguments](const QDBusMessage& call) { return call.createReply(outArguments); });
}

void FakeDBusService::setError(const QString& member, const QString& errorName, const QString& message)
{
    setHandler(member,
               [errorName, message](const QDBusMessage& call) { return call.createErrorReply(errorName, message); });
}

void FakeDBusService::setHandler(const QString& member, Handler handler)
{
    std::lock_guard lock(m_mutex);
    // The handler is keyed by member name alone, whatever the interface. A later handler for the
    // same member replaces the earlier one. The mutex is needed because handleMessage reads the
    // handlers on the connection's thread.
    m_handlers.insert(member, std::move(handler));
}

QList<FakeDBusService::Call> FakeDBusService::calls() const
{
    std::lock_guard lock(m_mutex);
    // A copy taken under the lock, so the test can read it while new calls are still arriving.
    return m_calls;
}

QList<FakeDBusService::Call> FakeDBusService::calls(const QString& member) const
{
    QList<Call> matching;
    for (const Call& call : calls())
        if (call.member == member)
            matching << call;
    return matching;
}

bool FakeDBusService::waitForCalls(int count, int timeoutMs) const
{
    // calls() takes the lock on every check, so each check sees calls recorded on the connection's
    // thread in the meantime.
    return waitUntil([&] { return calls().size() >= count; }, timeoutMs);
}

bool FakeDBusService::emitSignal(const QString& name, const QVariantList& arguments, const QString& interface)
{
    // For example, emitSignal("Changed", {}) is sent on the object's own interface, while a
    // non-empty `interface` sends it on that one instead.
    QDBusMessage signal = QDBusMessage::createSignal(m_path, interface.isEmpty() ? m_interface : interface, name);
    signal.setArguments(arguments);
    return m_connection.send(signal);
}

// Registered as SingleNode, so the path is ignored and every introspection returns the same XML.
QString FakeDBusService::introspect(const QString&) const { return m_interfaceXml; }

bool FakeDBusService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    // Anything other than a method call is left unhandled, so the connection deals with it as
    // usual.
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        m_calls.append({message.interface(), message.member(), message.arguments(), message.service()});
        // Only the recording and the lookup hold the lock. The handler runs outside it, so a
        // handler may call setReply() or calls() without deadlocking.
        handler = m_handlers.value(message.member());
    }
    Q_EMIT called(message.member());
    // With no handler, the call gets an empty successful reply.
    QDBusMessage reply = handler ? handler(message) : message.createReply();
    // A handler that returns an empty message leaves the caller waiting until its own timeout.
    if (reply.type() == QDBusMessage::InvalidMessage) // a service that never answers
        return true;
    // A caller that asked for no reply still receives errors, while successful replies are
    // dropped.
    if (!message.isReplyRequired() && reply.type() != QDBusMessage::ErrorMessage)
        return true;
    // A copy is made because send() is not a const member and the connection arrives by const
    // reference.
    QDBusConnection(connection).send(reply);
    return true;
}

DBusSignalRecorder::DBusSignalRecorder(QDBusConnection connection, const QString& path, const QString& interface,
                                       const QString& name)
{
    // An empty service string matches the signal from any sender.
    m_connected = connection.connect(QString(), path, interface, name, this, SLOT(record(QDBusMessage)));
    // The blocking call returns only after the bus has answered it, and the bus handles this
    // connection's messages in order, so the match rule sent before it has already been processed.
    connection.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                   QStringLiteral("/org/freedesktop/DBus"),
                                                   QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
}

bool DBusSignalRecorder::waitFor(int count, int timeoutMs)
{
    // The count is checked again whenever processed events may have delivered more signals through
    // record().
    return waitUntil([&] { return m_received.size() >= count; }, timeoutMs);
}

void DBusSignalRecorder::record(const QDBusMessage& message) { m_received << message; }

} // namespace tovi::app::testing
