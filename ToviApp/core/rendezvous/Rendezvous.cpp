/*
 * Keeps this computer's registration with the rendezvous service and mirrors it in the user
 * defaults. The device id and last pushed URL are cached at construction, while the token is read
 * from the defaults on each use, and every request goes through send() so a test hook can alter
 * it. Registration is single-flight, with concurrent callers queued as waiters that all run after
 * the one POST. URL pushes run through a queue with at most one PUT in flight. Replies update
 * observable properties through setters that emit only on change, and failures end as lastError
 * text or a false or absent answer.
 */
#include "core/rendezvous/Rendezvous.hpp"

#include "core/base/Clock.hpp"
#include "core/base/HttpClient.hpp"
#include "core/base/ToviLog.hpp"
#include "core/rendezvous/RendezvousDate.hpp"
#include "core/rendezvous/RendezvousRequest.hpp"
#include "http/ServerCredentials.hpp"
#include "pairing/RevokedPhones.hpp"
#include "platform/Text.hpp"
#include "platform/UserDefaults.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QPointer>

#include <algorithm>

namespace tovi::app {

namespace {

using namespace std::chrono_literals;

constexpr auto kRegisterTimeout = 60s;
constexpr auto kStatusTimeout = 6s;
constexpr auto kPhonesTimeout = 6s;
constexpr auto kPairingCodeTimeout = 10s;
constexpr auto kPushTimeout = 60s;
constexpr auto kDisconnectTimeout = 8s;
constexpr auto kDeleteTimeout = 8s;

const QString kBadBase = QStringLiteral("Bad rendezvous base");
const QString kBadURL = QStringLiteral("Bad rendezvous URL");
const QString kMalformedRegistration = QStringLiteral("register returned malformed JSON");
const QString kNotRegistered = QStringLiteral("Couldn't register this computer — check your network.");
const QString kUnexpectedCode = QStringLiteral("Couldn't mint a code (server returned unexpected response).");
const QString kDeleteFailed = QStringLiteral(
    "Backend DELETE failed (network?). Re-pair anyway — orphan row will be reused.");

// A stored empty string comes back present and empty, so an empty token still counts for
// isRegistered().
std::optional<QString> storedText(const UserDefaults& defaults, const char* key)
{
    const auto value = defaults.stringValue(key);
    if (!value)
        return std::nullopt;
    return QString::fromStdString(*value);
}

// The body as UTF-8 text for an error message; nothing when it is not UTF-8.
QString bodyText(const QByteArray& body)
{
    if (!text::isValidUtf8(std::string_view(body.constData(), static_cast<std::size_t>(body.size()))))
        return {};
    return QString::fromUtf8(body);
}

// The reply as a JSON object; absent for anything else (the parse error's text in `error` when
// the body is not JSON at all).
std::optional<QJsonObject> replyObject(const QByteArray& body, QString* error = nullptr)
{
    // Valid JSON that is not an object returns absent with error untouched, letting callers tell
    // broken JSON (error set) from the wrong shape (error empty).
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = parseError.errorString();
        return std::nullopt;
    }
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QString> textMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Absent when the member is missing or not a string; otherwise the result of parseRendezvousDate
// on its text.
std::optional<QDateTime> dateMember(const QJsonObject& object, const char* key)
{
    const auto text = textMember(object, key);
    return text ? parseRendezvousDate(*text) : std::nullopt;
}

// Calls only a non-empty callback, so callers may pass none. Both parameters deduce Args, so
// passing std::nullopt or a plain QString needs the template argument spelled out, as
// refreshPairingCodeRegistered does.
template<typename... Args>
void complete(const std::function<void(Args...)>& done, Args... args)
{
    if (done)
        done(args...);
}

} // namespace

// The token is not cached here, so deviceToken() sees later writes to the defaults at once; the id
// and last URL need reloadStoredRegistration().
Rendezvous::Rendezvous(UserDefaults& defaults, HttpClient& http, Clock& clock, RendezvousOptions options, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_http(http)
    , m_clock(clock)
    , m_options(std::move(options))
    , m_deviceId(storedText(defaults, kDeviceIdKey))
    , m_lastPushedURL(storedText(defaults, kLastURLKey))
{
}

Rendezvous::~Rendezvous() = default;

// Re-reads the cached id and last URL from the defaults; the revoked signal fires unconditionally
// since the token it depends on has no cached copy to compare.
void Rendezvous::reloadStoredRegistration()
{
    setDeviceId(storedText(m_defaults, kDeviceIdKey));
    setLastPushedURL(storedText(m_defaults, kLastURLKey));
    Q_EMIT deviceTokenRevokedChanged();
}

// Needs both the cached id and a stored token; either alone counts as unregistered, so
// registerIfNeeded posts again.
bool Rendezvous::isRegistered() const { return m_deviceId.has_value() && deviceToken().has_value(); }

std::optional<QString> Rendezvous::deviceToken() const { return storedText(m_defaults, kTokenKey); }

// False without credentials or without a stored token; otherwise the credentials decide whether
// this token is revoked.
bool Rendezvous::deviceTokenRevoked() const
{
    const auto token = deviceToken();
    return m_options.credentials && token && m_options.credentials->isRevoked(token->toStdString());
}

void Rendezvous::setRequestHookForTesting(std::function<void(HttpRequest&)> hook) { m_requestHook = std::move(hook); }

std::optional<QUrl> Rendezvous::deviceUrl(const QString& suffix) const
{
    if (!m_deviceId)
        return std::nullopt;
    return rendezvousClientUrl(m_options.base(), QStringLiteral("/api/devices/") + *m_deviceId + suffix);
}

// Every request passes here, so the testing hook sees and may rewrite each one before the HTTP
// client gets it.
void Rendezvous::send(HttpRequest request, std::function<void(const HttpResponse&)> handle)
{
    if (m_requestHook)
        m_requestHook(request);
    m_http.send(std::move(request), this, [handle = std::move(handle)](HttpResponse response) { handle(response); });
}

void Rendezvous::registerIfNeeded(const QString& host, std::function<void()> done)
{
    if (isRegistered()) {
        complete(done);
        return;
    }
    // A POST is already in flight: this caller waits for its outcome instead of starting a second
    // registration.
    if (m_registering) {
        m_registrationWaiters.push_back(std::move(done));
        return;
    }
    if (!serviceConfigured()) {
        complete(done); // no service to register with: pairing stays on the local network
        return;
    }
    const auto url = rendezvousClientUrl(m_options.base(), QStringLiteral("/api/devices"));
    if (!url) {
        setLastError(kBadBase);
        complete(done);
        return;
    }
    QJsonObject body{{QStringLiteral("host"), host}};
    // Without a hardware id provider, or when it returns none, the body carries the host alone and
    // nothing is stored for it.
    const std::optional<QString> hardware = m_options.hardwareId ? m_options.hardwareId() : std::nullopt;
    if (hardware)
        body.insert(QStringLiteral("hardwareId"), *hardware);

    HttpRequest post = rendezvousRequest("POST", *url, kRegisterTimeout, std::nullopt, body);
    // The starting caller's done joins the waiters, so the reply handler completes all callers
    // together, whether registration worked or not.
    m_registering = true;
    m_registrationWaiters.push_back(std::move(done));
    send(std::move(post), [this, hardware](const HttpResponse& response) {
        finishRegistration(response, hardware);
        // The flag is cleared and the list swapped out before any waiter runs, so a waiter that
        // calls registerIfNeeded again starts a fresh request instead of joining the finished one
        // or changing the list being walked.
        m_registering = false;
        std::vector<std::function<void()>> waiters;
        waiters.swap(m_registrationWaiters);
        for (const auto& waiter : waiters)
            complete(waiter);
    });
}

// Only a 201 whose body is an object with string id and token registers; every other outcome keeps
// the stored registration and only sets lastError. Example: a 201 with body [] parses cleanly but
// is no object, so parseError stays empty and the error is the malformed-JSON one, not a network
// error.
void Rendezvous::finishRegistration(const HttpResponse& response, const std::optional<QString>& hardware)
{
    if (!response.ok()) {
        setLastError(QStringLiteral("register network error: ") + response.error);
        return;
    }
    if (response.status != 201) {
        setLastError(QStringLiteral("register failed: HTTP %1 %2").arg(response.status).arg(bodyText(response.body)));
        return;
    }
    QString parseError;
    const auto reply = replyObject(response.body, &parseError);
    if (!reply && !parseError.isEmpty()) {
        setLastError(QStringLiteral("register network error: ") + parseError);
        return;
    }
    const auto id = reply ? textMember(*reply, "id") : std::nullopt;
    const auto token = reply ? textMember(*reply, "token") : std::nullopt;
    if (!id || !token) {
        setLastError(kMalformedRegistration);
        return;
    }
    // Id and token are stored before setDeviceId emits, so observers reading deviceToken() on that
    // signal see the new token.
    m_defaults.set(kDeviceIdKey, id->toStdString());
    m_defaults.set(kTokenKey, token->toStdString());
    if (hardware)
        m_defaults.set(kHardwareIdKey, hardware->toStdString());
    // A token the credentials refuse is still kept as the registration; only a warning is logged.
    if (m_options.credentials && !m_options.credentials->setAltToken(token->toStdString()))
        ToviLog::warn(QStringLiteral("tovi.rendezvous"),
                      QStringLiteral("the service handed back a revoked device token; phones must pair by QR"));
    setDeviceId(*id);
    setLastError(std::nullopt);
    Q_EMIT deviceTokenRevokedChanged();
}

void Rendezvous::fetchPairedStatus(std::function<void()> done)
{
    const auto token = deviceToken();
    // Without a registration or URL it completes at once; a failed request, a non-200 status or a
    // non-object reply leaves the properties and stored user id as they were.
    if (!m_deviceId || !token) {
        complete(done);
        return;
    }
    const auto url = deviceUrl();
    if (!url) {
        complete(done);
        return;
    }
    HttpRequest get = rendezvousRequest("GET", *url, kStatusTimeout, token);
    send(std::move(get), [this, done = std::move(done)](const HttpResponse& response) {
        const auto reply = response.ok() && response.status == 200 ? replyObject(response.body) : std::nullopt;
        if (reply) {
            const QJsonValue paired = reply->value(QStringLiteral("paired"));
            // Only a JSON true counts as paired; a missing or non-bool member sets false, not
            // unknown.
            setIsPaired(paired.isBool() && paired.toBool());
            setPairedAt(dateMember(*reply, "adoptedAt"));
            // The user id is removed when absent or empty, and NotificationSender then skips
            // sending.
            const auto userId = textMember(*reply, "userId");
            if (userId && !userId->isEmpty())
                m_defaults.set(kUserIdKey, userId->toStdString());
            else
                m_defaults.remove(kUserIdKey);
        }
        complete(done);
    });
}

void Rendezvous::fetchPairedPhones(std::function<void()> done)
{
    const auto token = deviceToken();
    if (!m_deviceId || !token) {
        complete(done);
        return;
    }
    const auto url = deviceUrl(QStringLiteral("/paired-phones"));
    if (!url) {
        complete(done);
        return;
    }
    HttpRequest get = rendezvousRequest("GET", *url, kPhonesTimeout, token);
    send(std::move(get), [this, done = std::move(done)](const HttpResponse& response) {
        const auto reply = response.ok() && response.status == 200 ? replyObject(response.body) : std::nullopt;
        const QJsonValue phones = reply ? reply->value(QStringLiteral("phones")) : QJsonValue();
        const QJsonArray entries = phones.toArray();
        // A list holding anything but objects is not a phone list: the one shown stays.
        const bool listOfObjects = phones.isArray()
                                   && std::all_of(entries.begin(), entries.end(),
                                                  [](const QJsonValue& entry) { return entry.isObject(); });
        if (listOfObjects) {
            std::vector<PairedPhone> list;
            for (const QJsonValue& entry : entries) {
                // At most kMaxPairedPhones phones are kept, counting only accepted entries, since
                // those lacking a string id or platform are skipped; a missing addedAt takes the
                // clock's current time.
                if (list.size() == kMaxPairedPhones)
                    break;
                const QJsonObject phone = entry.toObject();
                const auto id = textMember(phone, "id");
                const auto platform = textMember(phone, "platform");
                if (!id || !platform)
                    continue;
                list.push_back(PairedPhone{*id, *platform, dateMember(phone, "lastSeenAt"),
                                           dateMember(phone, "addedAt").value_or(m_clock.now()), textMember(phone, "name"),
                                           textMember(phone, "installId")});
            }
            // An empty array clears the list; a failed request or a non-array keeps the old one.
            setPairedPhones(std::move(list));
        }
        complete(done);
    });
}

void Rendezvous::refreshPairingCode(std::function<void(std::optional<QString>)> done)
{
    // Registers first with the host name provider's value, empty when there is none; if this
    // object is gone when registration ends, the continuation is dropped and done is never called.
    if (!isRegistered()) {
        const QString host = m_options.hostName ? m_options.hostName() : QString();
        registerIfNeeded(host, [this, guard = QPointer(this), done = std::move(done)]() mutable {
            if (guard)
                refreshPairingCodeRegistered(std::move(done));
        });
        return;
    }
    refreshPairingCodeRegistered(std::move(done));
}

void Rendezvous::refreshPairingCodeRegistered(std::function<void(std::optional<QString>)> done)
{
    const auto token = deviceToken();
    // Checked again because the registration attempt may have failed; that ends in kNotRegistered
    // and an absent code.
    if (!m_deviceId || !token) {
        setLastError(kNotRegistered);
        complete<std::optional<QString>>(done, std::nullopt);
        return;
    }
    const auto url = deviceUrl(QStringLiteral("/pairing-code"));
    if (!url) {
        setLastError(kBadURL);
        complete<std::optional<QString>>(done, std::nullopt);
        return;
    }
    HttpRequest post = rendezvousRequest("POST", *url, kPairingCodeTimeout, token);
    send(std::move(post), [this, done = std::move(done)](const HttpResponse& response) {
        QString parseError;
        const auto reply = response.ok() ? replyObject(response.body, &parseError) : std::nullopt;
        // Transport and JSON syntax failures read as network errors; a non-200 status or a
        // well-formed reply without a string code falls through to kUnexpectedCode.
        if (!response.ok() || !parseError.isEmpty()) {
            setLastError(QStringLiteral("pairing-code network error: ") + (response.ok() ? parseError : response.error));
            complete<std::optional<QString>>(done, std::nullopt);
            return;
        }
        const auto code = reply && response.status == 200 ? textMember(*reply, "code") : std::nullopt;
        if (!code) {
            setLastError(kUnexpectedCode);
            complete<std::optional<QString>>(done, std::nullopt);
            return;
        }
        setPairingCode(*code);
        // A code whose expiresAt is missing or yields no date still counts; its expiry is then
        // cleared.
        setPairingCodeExpiresAt(dateMember(*reply, "expiresAt"));
        complete<std::optional<QString>>(done, *code);
    });
}

void Rendezvous::pushURL(const QString& url, const QString& host, std::function<void()> done)
{
    const auto token = deviceToken();
    // Unregistered: registers first and retries only when that worked, otherwise completes, so a
    // failed registration cannot loop.
    if (!m_deviceId || !token) {
        registerIfNeeded(host, [this, guard = QPointer(this), url, host, done = std::move(done)]() mutable {
            if (guard && isRegistered())
                pushURL(url, host, std::move(done));
            else
                complete(done);
        });
        return;
    }
    // Queued in call order; the pump starts only when no PUT is in flight.
    m_pushes.push_back({url, host, std::move(done)});
    if (!m_pushing)
        pushNextURL();
}

void Rendezvous::pushNextURL()
{
    // A `done` below may ask for another push, which then starts it: stop once one is in flight.
    while (!m_pushing && !m_pushes.empty()) {
        PendingPush& push = m_pushes.front();
        const auto token = deviceToken();
        const auto target = deviceUrl();
        // Entries needing no request are settled here: a URL equal to the last pushed one
        // completes at once, a lost registration goes back through pushURL, and a bad URL sets
        // kBadBase. Example: pushing A twice sends one PUT when the first succeeds, since the
        // second finds m_lastPushedURL equal to A on its turn; if the first fails, the second is
        // sent.
        if (m_lastPushedURL == push.url || !m_deviceId || !token || !target) {
            // Moved out and popped before its callback runs, because that callback may push again
            // and change the queue.
            PendingPush skipped = std::move(push);
            m_pushes.pop_front();
            if (m_lastPushedURL == skipped.url)
                complete(skipped.done);
            else if (!m_deviceId || !token) // the registration went meanwhile: register again first
                pushURL(skipped.url, skipped.host, std::move(skipped.done));
            else {
                setLastError(kBadBase);
                complete(skipped.done);
            }
            continue;
        }
        m_pushing = true;
        HttpRequest put = rendezvousRequest("PUT", *target, kPushTimeout, token,
                                            QJsonObject{{QStringLiteral("url"), push.url},
                                                        {QStringLiteral("host"), push.host}});
        send(std::move(put), [this, url = push.url](const HttpResponse& response) {
            if (!response.ok()) {
                setLastError(QStringLiteral("push network error: ") + response.error);
            } else if (response.status != 200) {
                setLastError(QStringLiteral("push failed: HTTP %1 %2").arg(response.status).arg(bodyText(response.body)));
            } else {
                // Only a 200 records the URL, in the defaults and the property, so after a failed
                // push the same URL is not treated as already pushed.
                m_defaults.set(kLastURLKey, url.toStdString());
                setLastPushedURL(url);
                setLastPushedAt(m_clock.now());
                setLastError(std::nullopt);
            }
            auto done = std::move(m_pushes.front().done);
            m_pushes.pop_front();
            // Popped and unflagged before done runs, so a push asked for from done starts right
            // away and the trailing pushNextURL then finds it in flight.
            m_pushing = false;
            complete(done);
            pushNextURL();
        });
        return;
    }
}

void Rendezvous::disconnectPhone(const PairedPhone& phone, std::function<void(bool)> done)
{
    // The install id is revoked locally first, whatever the service answers later.
    const QString installId = phone.installId.value_or(QString());
    if (!installId.isEmpty())
        RevokedPhones::revoke(installId.toStdString(), m_defaults);

    // The phone list is refetched before answering, so done runs after the refresh; the answer is
    // true only for a 200 reply to the DELETE. If this object is gone, done is not called.
    auto refreshThenAnswer = [this, guard = QPointer(this), done = std::move(done)](bool confirmed) mutable {
        if (!guard)
            return;
        fetchPairedPhones([done = std::move(done), confirmed] { complete(done, confirmed); });
    };
    const auto token = deviceToken();
    if (!m_deviceId || !token || installId.isEmpty()) {
        refreshThenAnswer(false);
        return;
    }
    const auto url = deviceUrl(QStringLiteral("/paired-phones"));
    if (!url) {
        refreshThenAnswer(false);
        return;
    }
    HttpRequest del = rendezvousRequest("DELETE", *url, kDisconnectTimeout, token,
                                        QJsonObject{{QStringLiteral("installId"), installId}});
    send(std::move(del), [refreshThenAnswer = std::move(refreshThenAnswer)](const HttpResponse& response) mutable {
        refreshThenAnswer(response.ok() && response.status == 200);
    });
}

void Rendezvous::deleteRemoteDevice(std::function<void(bool)> done)
{
    // Answers false without a request when unregistered or the URL is bad; true only for a 200.
    const auto token = deviceToken();
    if (!m_deviceId || !token) {
        complete(done, false);
        return;
    }
    const auto url = deviceUrl();
    if (!url) {
        complete(done, false);
        return;
    }
    HttpRequest del = rendezvousRequest("DELETE", *url, kDeleteTimeout, token);
    send(std::move(del), [done = std::move(done)](const HttpResponse& response) {
        complete(done, response.ok() && response.status == 200);
    });
}

// Local state is cleared whether or not the remote delete worked; a failure only leaves
// kDeleteFailed in lastError. The user id and hardware id keys stay in the defaults.
void Rendezvous::reset(std::function<void()> done)
{
    deleteRemoteDevice([this, done = std::move(done)](bool deleted) {
        m_defaults.remove(kDeviceIdKey);
        m_defaults.remove(kTokenKey);
        m_defaults.remove(kLastURLKey);
        if (m_options.credentials)
            m_options.credentials->setAltToken({});
        setDeviceId(std::nullopt);
        setLastPushedURL(std::nullopt);
        setLastPushedAt(std::nullopt);
        setIsPaired(std::nullopt);
        setPairedAt(std::nullopt);
        setPairingCode(std::nullopt);
        setPairingCodeExpiresAt(std::nullopt);
        setPairedPhones({});
        setLastError(deleted ? std::nullopt : std::optional<QString>(kDeleteFailed));
        Q_EMIT deviceTokenRevokedChanged();
        complete(done);
    });
}

// The reset clears the id and token, so the following registerIfNeeded posts afresh; it is skipped
// if this object is gone by then.
void Rendezvous::registerAgain(const QString& host, std::function<void()> done)
{
    reset([this, guard = QPointer(this), host, done = std::move(done)]() mutable {
        if (guard)
            registerIfNeeded(host, std::move(done));
    });
}

// Each generated setter assigns and emits only when the value differs, so an identical reply
// raises no change signal.
#define TOVI_RENDEZVOUS_SETTER(Name, member, Type, signal) \
    void Rendezvous::Name(Type value)                      \
    {                                                      \
        if (member == value)                               \
            return;                                        \
        member = std::move(value);                         \
        Q_EMIT signal();                                   \
    }

TOVI_RENDEZVOUS_SETTER(setDeviceId, m_deviceId, std::optional<QString>, deviceIdChanged)
TOVI_RENDEZVOUS_SETTER(setLastPushedURL, m_lastPushedURL, std::optional<QString>, lastPushedURLChanged)
TOVI_RENDEZVOUS_SETTER(setLastPushedAt, m_lastPushedAt, std::optional<QDateTime>, lastPushedAtChanged)
TOVI_RENDEZVOUS_SETTER(setLastError, m_lastError, std::optional<QString>, lastErrorChanged)
TOVI_RENDEZVOUS_SETTER(setPairingCode, m_pairingCode, std::optional<QString>, pairingCodeChanged)
TOVI_RENDEZVOUS_SETTER(setPairingCodeExpiresAt, m_pairingCodeExpiresAt, std::optional<QDateTime>,
                       pairingCodeExpiresAtChanged)
TOVI_RENDEZVOUS_SETTER(setIsPaired, m_isPaired, std::optional<bool>, isPairedChanged)
TOVI_RENDEZVOUS_SETTER(setPairedAt, m_pairedAt, std::optional<QDateTime>, pairedAtChanged)
TOVI_RENDEZVOUS_SETTER(setPairedPhones, m_pairedPhones, std::vector<PairedPhone>, pairedPhonesChanged)

#undef TOVI_RENDEZVOUS_SETTER

} // namespace tovi::app
