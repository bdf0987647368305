/*
 * Publishes the service through the mDNS port and logs every registration state it reports. start
 * opens a TCP listener on a free port, announces that port with the TXT record, and keeps
 * listener, registration and parameters together. Replacing or stopping drops the registration and
 * the listener, then queues a cancellation report that clears the stored parameters. State
 * callbacks are guarded by QPointer and ignored once their listener is no longer the current one.
 */
#include "core/reachability/BonjourAdvertiser.hpp"

#include "platform/Text.hpp"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <unicode/uchar.h>

namespace tovi::app {
namespace {

const QString kCategory = QStringLiteral("tovi.bonjour");
// DNS limits a label, and so an instance name, to 63 bytes.
constexpr std::size_t kMaxNameBytes = 63;

QString orEmptyMark(const QString& url) { return url.isEmpty() ? QStringLiteral("(empty)") : url; }

// Besides ordinary white space, NEL (U+0085) and the Unicode line and paragraph separators are
// trimmed from both ends.
bool isLineBreakOrSpace(char32_t c) { return text::isWhitespace(c) || c == 0x85 || c == 0x2028 || c == 0x2029; }

} // namespace

BonjourAdvertiser::BonjourAdvertiser(MdnsPort& mdns, LogSink log, QObject* parent)
    : QObject(parent)
    , m_mdns(mdns)
    , m_log(std::move(log))
{
}

BonjourAdvertiser::~BonjourAdvertiser() = default;

QString BonjourAdvertiser::sanitizedServiceName(const QString& host, const QString& fallback)
{
    // The host is handled as code points, so trimming and filtering see whole characters.
    std::u32string points = text::decode(host.toStdString());
    std::size_t begin = 0;
    std::size_t end = points.size();
    while (begin < end && isLineBreakOrSpace(points[begin]))
        ++begin;
    while (end > begin && isLineBreakOrSpace(points[end - 1]))
        --end;
    std::u32string kept;
    for (std::size_t i = begin; i < end; ++i) {
        const char32_t c = points[i];
        // NUL and default-ignorable code points, such as zero-width joiners, are dropped anywhere
        // in the name, not only at its ends.
        if (c == 0 || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
            continue;
        kept += c;
    }
    // The fallback is used only when nothing survives: a host of only spaces becomes
    // kFallbackName. Either result is then cut to the byte limit.
    const std::string name = kept.empty() ? fallback.toStdString() : text::encode(kept);
    return QString::fromStdString(text::prefixWithinBytes(name, kMaxNameBytes));
}

QList<QByteArray> BonjourAdvertiser::txtRecord(const Params& params, const QString& sanitizedName)
{
    // "port" carries the daemon's port, not the listener's port that the service itself announces.
    return {"url=" + params.url.toUtf8(), "host=" + sanitizedName.toUtf8(), "version=" + params.version.toUtf8(),
            "pk=", "port=" + QByteArray::number(params.daemonPort)};
}

quint16 BonjourAdvertiser::announcedPort() const { return m_listener ? m_listener->serverPort() : 0; }

void BonjourAdvertiser::start(int daemonPort, const QString& tunnelURL, const QString& host, const QString& version)
{
    const Params params{daemonPort, tunnelURL, host, version};
    // The same parameters with a current listener whose last report was ready need nothing. A
    // waiting or failed listener, or one not yet reported, is replaced.
    if (m_listener && m_lastParams == params && m_state == MdnsState::ready)
        return;
    // The earlier listener and registration go first, so at most one announcement exists at a
    // time.
    cancelListener();

    const QString name = sanitizedServiceName(host, QString::fromLatin1(kFallbackName));
    m_log(LogLevel::info, kCategory,
          QStringLiteral("advertising name=\"%1\" type=%2 port=%3 url=%4 version=%5")
              .arg(name, QString::fromLatin1(kServiceType), QString::number(daemonPort), orEmptyMark(tunnelURL), version));

    auto listener = std::make_unique<QTcpServer>();
    // Port 0 lets the system choose. On failure nothing is announced, and the earlier listener is
    // already gone.
    if (!listener->listen(QHostAddress::Any, 0)) {
        m_log(LogLevel::error, kCategory, QStringLiteral("failed to start: ") + listener->errorString());
        return;
    }
    // Nothing is served here: the announcement only names the computer and points at the daemon.
    QTcpServer* server = listener.get();
    // Each accepted connection is aborted and scheduled for deletion at once.
    connect(server, &QTcpServer::newConnection, server, [server] {
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            socket->abort();
            socket->deleteLater();
        }
    });

    MdnsService service;
    service.name = name;
    service.type = QString::fromLatin1(kServiceType);
    service.domain = QStringLiteral("local");
    service.port = server->serverPort();
    service.txt = txtRecord(params, name);

    // The callback may outlive both this object and the listener, so both are guarded.
    QPointer<BonjourAdvertiser> self(this);
    QPointer<QTcpServer> owner(server);
    m_registration = m_mdns.announce(service, [self, owner, tunnelURL](MdnsState state, const QString& error) {
        // Reports of a replaced listener are ignored; its cancellation is reported by cancelListener().
        if (!self || !owner || self->m_listener.get() != owner)
            return;
        self->m_state = state;
        // Any state other than ready or failed is logged as waiting.
        const Report report = state == MdnsState::ready    ? Report::ready
                              : state == MdnsState::failed ? Report::failed
                                                           : Report::waiting;
        self->handleState(report, error, tunnelURL);
    });
    // The listener is stored only after announce returns. A report delivered during announce
    // therefore fails the owner check and is dropped.
    m_listener = std::move(listener);
    // The new listener's state stays unknown until its registration reports.
    m_state.reset();
    m_lastParams = params;
}

void BonjourAdvertiser::stop() { cancelListener(); }

void BonjourAdvertiser::cancelListener()
{
    if (!m_listener)
        return;
    // The registration is dropped before the listener whose port it announces.
    m_registration.reset();
    m_listener.reset();
    m_state.reset();
    // The cancellation is reported later, like any state change: after a replacing start has stored
    // its arguments, which it then clears.
    QPointer<BonjourAdvertiser> self(this);
    // Queued to a later event-loop turn; the QPointer skips the report if the advertiser is gone
    // by then.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->handleState(Report::cancelled, {}, {});
        },
        Qt::QueuedConnection);
}

void BonjourAdvertiser::handleState(Report report, const QString& error, const QString& tunnelURL)
{
    switch (report) {
    case Report::waiting:
        m_log(LogLevel::warn, kCategory,
              QStringLiteral("waiting (likely a local-network permission prompt or interface flap): ") + error);
        break;
    case Report::failed:
        m_log(LogLevel::error, kCategory, QStringLiteral("failed: ") + error);
        break;
    case Report::ready:
        m_log(LogLevel::info, kCategory, QStringLiteral("ready — _tovi._tcp published with url=") + orEmptyMark(tunnelURL));
        break;
    case Report::cancelled:
        // This runs after any replacing start has stored its parameters. lastParams() then reads
        // empty, and the next start announces again even with the same arguments.
        m_lastParams.reset();
        m_log(LogLevel::debug, kCategory, QStringLiteral("listener cancelled"));
        break;
    }
}

} // namespace tovi::app
