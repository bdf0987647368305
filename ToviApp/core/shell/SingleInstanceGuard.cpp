/*
 * Keeps one application process per user by pairing a non-blocking exclusive flock on a lock file
 * with a local socket in the same private folder. acquire() runs first, using only POSIX calls: it
 * creates or checks the folder and takes the lock. When another process holds the lock, it
 * connects as a plain socket client and writes one "reopen" line, retrying until a deadline. The
 * owner later calls listen(), which replaces any leftover socket file and starts a QLocalServer
 * whose connections feed readMessage(), where each complete "reopen" line becomes one
 * reopenRequested(). The owner keeps m_lockFd open for its whole life; the destructor removes the
 * socket file and closes it.
 */
#include "core/shell/SingleInstanceGuard.hpp"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace tovi::app {

namespace {

constexpr auto kLockName = "tovi.lock";
constexpr auto kSocketName = "tovi.socket";
// The message carries its newline terminator; readMessage splits on '\n' and compares the line
// without it.
constexpr QByteArrayView kReopen = "reopen\n";
// Upper bound on the bytes a client may leave unterminated once all complete lines are taken out;
// beyond it the connection is dropped.
constexpr qsizetype kMaxMessage = 64;
// A launch that finds the lock taken waits this long for the owner to listen (it may be starting).
constexpr auto kReachOwnerFor = std::chrono::seconds(5);

// The fallback folder in a shared temporary folder must be ours alone.
bool isPrivateFolder(const QByteArray& path, QString& error)
{
    struct stat st {};
    // lstat rather than stat, so a symbolic link at the path is judged as itself and fails the
    // directory test instead of being followed.
    if (::lstat(path.constData(), &st) != 0) {
        error = QStringLiteral("cannot read %1: %2")
                    .arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Three conditions must hold: a real directory, owned by the calling user, with no group or
    // other permission bits. A 0700 folder passes; 0750 fails on the 0077 mask.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0) {
        error = QStringLiteral("%1 is not a private folder of this user").arg(QString::fromLocal8Bit(path));
        return false;
    }
    return true;
}

} // namespace

SingleInstanceGuard::SingleInstanceGuard(QString folder, QObject* parent)
    : QObject(parent)
    , m_folder(std::move(folder))
{
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    // Only an owner that listened has a server, so a launch that lost the lock never removes the
    // owner's socket file.
    if (m_server) {
        m_server->close();
        QFile::remove(socketPath());
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd); // releases the lock
}

QString SingleInstanceGuard::socketPath() const { return m_folder + QLatin1Char('/') + QLatin1String(kSocketName); }

SingleInstanceGuard::Outcome SingleInstanceGuard::acquire()
{
    const QByteArray folder = QFile::encodeName(m_folder);
    // EEXIST is accepted because the folder usually exists from an earlier run. mkdir's 0700
    // applies only when it creates the folder, so isPrivateFolder checks an existing one.
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        m_error = QStringLiteral("cannot create %1: %2").arg(m_folder, QString::fromLocal8Bit(std::strerror(errno)));
        return Outcome::failed;
    }
    if (!isPrivateFolder(folder, m_error))
        return Outcome::failed;

    const QByteArray lockPath = folder + '/' + kLockName;
    // O_NOFOLLOW refuses a symbolic link in place of the lock file; O_CLOEXEC keeps the
    // descriptor, and with it the lock, out of executed children.
    m_lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0) {
        m_error = QStringLiteral("cannot open %1: %2")
                      .arg(QString::fromLocal8Bit(lockPath), QString::fromLocal8Bit(std::strerror(errno)));
        return Outcome::failed;
    }
    // LOCK_NB makes this return at once. On success the descriptor stays open, since closing it is
    // what releases the lock.
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0)
        return Outcome::owner;
    // errno is saved before close, which may overwrite it.
    const int lockError = errno;
    ::close(m_lockFd);
    m_lockFd = -1;
    // Only EWOULDBLOCK means another process holds the lock; any other flock error is a problem
    // with the lock file itself.
    if (lockError != EWOULDBLOCK) {
        m_error = QStringLiteral("cannot lock %1: %2")
                      .arg(QString::fromLocal8Bit(lockPath), QString::fromLocal8Bit(std::strerror(lockError)));
        return Outcome::failed;
    }
    // Both results mean another instance runs; they differ only in whether it received the
    // message.
    return sendReopen() ? Outcome::reopened : Outcome::unreached;
}

// Plain sockets: this runs before any Qt event machinery exists.
bool SingleInstanceGuard::sendReopen()
{
    const QByteArray path = QFile::encodeName(socketPath());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold a terminating NUL, which the zero-initialised address supplies, so a
    // path of exactly sizeof sun_path bytes is rejected.
    if (size_t(path.size()) >= sizeof address.sun_path) {
        m_error = QStringLiteral("socket path too long: %1").arg(socketPath());
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const auto deadline = std::chrono::steady_clock::now() + kReachOwnerFor;
    while (true) {
        // A fresh socket is made for each attempt, because the socket from a failed attempt is
        // closed rather than reused.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            // MSG_NOSIGNAL keeps an owner that closed early from raising SIGPIPE. A short send
            // counts as a failure, and the loop tries again.
            const bool sent = ::send(fd, kReopen.data(), size_t(kReopen.size()), MSG_NOSIGNAL) == kReopen.size();
            ::close(fd);
            if (sent)
                return true;
        } else if (fd >= 0) {
            ::close(fd);
        }
        // The deadline is checked only after an attempt, so at least one connect is always made.
        // With 50 ms pauses that is roughly a hundred attempts over five seconds.
        if (std::chrono::steady_clock::now() >= deadline) {
            m_error = QStringLiteral("the running instance did not answer on %1").arg(socketPath());
            return false;
        }
        // The owner holds the lock but is not listening yet: it is still starting.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool SingleInstanceGuard::listen()
{
    // Only a process whose acquire() returned owner keeps m_lockFd open, so this rejects callers
    // that lost the lock or failed to take it.
    if (m_lockFd < 0) {
        m_error = QStringLiteral("listen() without owning the lock");
        return false;
    }
    // A repeated call keeps the server that already exists.
    if (m_server)
        return true;
    // We hold the lock, so a socket file left here belongs to a crashed owner.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    // UserAccessOption limits connecting to the current user.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        m_error = m_server->errorString();
        // The failed server is deleted so that a later call starts again from nothing.
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // Takes every pending connection, since one newConnection signal may stand for several
        // clients.
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
            // Bytes already buffered when the socket is taken are read now rather than waiting for
            // a further readyRead.
            if (socket->bytesAvailable() > 0)
                readMessage(socket);
        }
    });
    return true;
}

void SingleInstanceGuard::readMessage(QLocalSocket* socket)
{
    // A partial line from earlier reads is kept in a dynamic property on the socket itself, so
    // each connection has its own buffer, which goes away with the socket.
    QByteArray buffered = socket->property("tovi.buffer").toByteArray() + socket->readAll();
    while (true) {
        const qsizetype end = buffered.indexOf('\n');
        if (end < 0)
            break;
        const QByteArray line = buffered.left(end);
        buffered.remove(0, end + 1);
        // Lines other than "reopen" are dropped. Each "reopen" line emits once, so
        // "reopen\nreopen\n" emits twice.
        if (line == "reopen")
            Q_EMIT reopenRequested();
    }
    // Only the unterminated remainder is measured: 65 bytes with no newline abort the connection,
    // while any number of complete lines pass.
    if (buffered.size() > kMaxMessage) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setProperty("tovi.buffer", buffered);
}

} // namespace tovi::app
