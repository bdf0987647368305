/*
 * Keeps the application's settings as Qt properties backed by the user defaults. load() reads each
 * key and falls back to a default when the key is absent or has the wrong JSON type. Every setter
 * goes through assignAndStore(), which assigns the value, emits the property's signal and writes
 * the value back. The token is mirrored into the optional ServerCredentials, together with the
 * stored revoked digests and the rendezvous token, so the running server follows each assignment
 * and regenerateToken(). snapshot() copies the current values into the Config the daemon starts
 * with. resolveClaudeBinIfNeeded() and publicURLSetter() move work between other threads and this
 * object's thread through queued calls guarded by QPointer.
 */
#include "core/config/AppConfig.hpp"

#include "core/config/AppEnvironment.hpp"
#include "core/design/Appearance.hpp"
#include "http/ServerCredentials.hpp"
#include "platform/Files.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/WorkerPool.hpp"
#include "run/LoginShellPath.hpp"

#include <QCoreApplication>
#include <QPointer>

#include <openssl/rand.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace tovi::app {

namespace {

constexpr const char* kPortKey = "tovi.daemon.port";
constexpr const char* kTokenKey = "tovi.daemon.token";
constexpr const char* kClaudeBinKey = "tovi.daemon.claudeBin";
constexpr const char* kScanRootsKey = "tovi.daemon.scanRoots";
constexpr const char* kScanDepthKey = "tovi.daemon.scanDepth";
constexpr const char* kOnboardedKey = "tovi.daemon.onboarded";
constexpr const char* kPublicURLKey = "tovi.daemon.publicURL";
constexpr const char* kAppearanceKey = "tovi.daemon.appearance";
constexpr const char* kShowInDockKey = "tovi.daemon.showInDock";
constexpr const char* kRendezvousTokenKey = "tovi.rendezvous.token";
// SHA-256 digests of revoked rendezvous device tokens, which the server never accepts again.
constexpr const char* kRevokedTokensKey = "tovi.daemon.revokedTokens";

// Strips trailing slashes but keeps a lone "/": "/home/a//" becomes "/home/a" and "/" stays "/".
// The result is joined with suffixes such as "/Desktop", which would otherwise get a doubled
// slash.
QString withoutTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Returns a value only when it is stored as a JSON integer. A missing key, the string "9876" or
// the float 9876.5 all give nullopt, so the caller's default applies.
std::optional<std::int64_t> storedInteger(const UserDefaults& defaults, const char* key)
{
    const auto value = defaults.value(key);
    if (!value || !value->is_number_integer())
        return std::nullopt;
    return value->get<std::int64_t>();
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Turns each setting type into the JSON that assignAndStore() writes. A string list becomes an
// array of strings, which is the only shape load() accepts back for the scan roots.
nlohmann::json stored(int value) { return value; }
nlohmann::json stored(bool value) { return value; }
nlohmann::json stored(const QString& value) { return value.toStdString(); }
nlohmann::json stored(const QStringList& values)
{
    nlohmann::json list = nlohmann::json::array();
    for (const QString& value : values)
        list.push_back(value.toStdString());
    return list;
}

} // namespace

bool isExecutableFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = path.toLocal8Bit();
    struct stat st {};
    // stat() follows symlinks, so a link to an executable regular file counts, while a folder or a
    // dangling link does not.
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return ::access(native.constData(), X_OK) == 0;
}

QString AppConfig::makeToken()
{
    // The 24 random bytes are printed as two lowercase hex digits each, giving the 48-character
    // token that the reserve sizes for.
    unsigned char bytes[24];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        std::abort(); // no secure randomness: never hand out a guessable token
    QString token;
    token.reserve(48);
    for (unsigned char b : bytes)
        token += QString::asprintf("%02x", b);
    return token;
}

AppConfig::AppConfig(UserDefaults& defaults, const AppEnvironment& environment, WorkerPool& pool, Appearance* appearance,
                     ServerCredentials* credentials, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_home(environment.homeFolder.string())
    , m_homeFolder(withoutTrailingSlashes(QString::fromStdString(m_home)))
    , m_shell(environment.shell)
    , m_pool(pool)
    , m_appearanceTarget(appearance)
    , m_credentials(credentials)
{
    // load() runs before any connection to this object can exist, so construction emits no change
    // signals.
    load();
}

void AppConfig::reload()
{
    load();
    // Every signal is emitted after the reload, even for values that did not change, so every
    // binding rereads its value.
    Q_EMIT portChanged();
    Q_EMIT tokenChanged();
    Q_EMIT claudeBinChanged();
    Q_EMIT scanRootsChanged();
    Q_EMIT scanDepthChanged();
    Q_EMIT hasCompletedOnboardingChanged();
    Q_EMIT publicURLChanged();
    Q_EMIT appearanceChanged();
    Q_EMIT showInDockChanged();
}

void AppConfig::load()
{
    const UserDefaults& defaults = m_defaults;
    const QString& home = m_homeFolder;
    const auto port = storedInteger(defaults, kPortKey);
    // A stored integer outside int's range, such as 5000000000, is treated as absent and the port
    // becomes 9876.
    m_port = port && *port >= INT_MIN && *port <= INT_MAX ? static_cast<int>(*port) : 9876;

    const auto claude = defaults.value(kClaudeBinKey);
    m_claudeBin = claude && claude->is_string() ? qs(claude->get<std::string>())
                                                : home + QStringLiteral("/.local/bin/claude");

    // The defaults are set first. A stored array replaces them only when every item is a string,
    // so a single number in the list keeps all three defaults. An empty stored array gives no
    // roots at all.
    m_scanRoots = {home + QStringLiteral("/Desktop"), home + QStringLiteral("/Code"), home + QStringLiteral("/Documents")};
    if (const auto roots = defaults.value(kScanRootsKey); roots && roots->is_array()) {
        QStringList stored;
        bool allText = true;
        for (const auto& item : *roots) {
            if (!item.is_string()) {
                allText = false;
                break;
            }
            stored << qs(item.get<std::string>());
        }
        if (allText)
            m_scanRoots = stored;
    }

    const auto depth = storedInteger(defaults, kScanDepthKey);
    m_scanDepth = depth && *depth >= INT_MIN && *depth <= INT_MAX ? static_cast<int>(*depth) : 3;

    m_onboarded = defaults.boolValue(kOnboardedKey).value_or(false);
    m_publicURL = qs(defaults.stringValue(kPublicURLKey).value_or(""));
    m_appearance = qs(defaults.stringValue(kAppearanceKey).value_or("light"));
    m_showInDock = defaults.boolValue(kShowInDockKey).value_or(false);

    // A file that exists but cannot be read may well hold a token every phone uses: none is made
    // in its place (that would unpair them all), and no server starts until it can be read.
    if (defaults.readFailure()) {
        m_token.clear();
        return;
    }
    const auto token = defaults.stringValue(kTokenKey);
    // A stored non-empty token is kept; otherwise a fresh one is made. The token is written back
    // either way, so a made token survives the next launch.
    m_token = token && !token->empty() ? qs(*token) : makeToken();
    m_defaults.set(kTokenKey, m_token.toStdString());
    if (m_credentials) {
        if (const auto revoked = defaults.value(kRevokedTokensKey); revoked && revoked->is_array()) {
            std::vector<std::string> digests;
            // Non-string digests are skipped one at a time, unlike the scan roots, where one bad
            // item discards the whole list.
            for (const auto& item : *revoked) {
                if (item.is_string())
                    digests.push_back(item.get<std::string>());
            }
            m_credentials->addRevokedDigests(digests);
        }
        m_credentials->setToken(m_token.toStdString());
        // The rendezvous token is an empty string when it is not stored.
        m_credentials->setAltToken(defaults.stringValue(kRendezvousTokenKey).value_or(""));
    }
}

template<typename Value>
void AppConfig::assignAndStore(Value& member, const Value& value, void (AppConfig::*changed)(), const char* key)
{
    // Every assignment notifies and writes through, also when the value is unchanged.
    member = value;
    // Calls the property's own signal through the member pointer. The signal goes out before the
    // defaults are written, so a slot sees the new member value but the old stored one.
    Q_EMIT(this->*changed)();
    m_defaults.set(key, stored(value));
}

void AppConfig::setPort(int port) { assignAndStore(m_port, port, &AppConfig::portChanged, kPortKey); }

void AppConfig::setToken(const QString& token)
{
    assignAndStore(m_token, token, &AppConfig::tokenChanged, kTokenKey);
    // The credentials get the same text, so the server accepts the assigned token at once.
    if (m_credentials)
        m_credentials->setToken(token.toStdString());
}

void AppConfig::setClaudeBin(const QString& path)
{
    assignAndStore(m_claudeBin, path, &AppConfig::claudeBinChanged, kClaudeBinKey);
}

void AppConfig::setScanRoots(const QStringList& roots)
{
    const QString& home = m_homeFolder;
    QStringList expanded;
    for (const QString& root : roots) {
        // Only a root that is exactly "~" or starts with "~/" is expanded. With home "/home/a",
        // "~/Code" becomes "/home/a/Code", while "~bob/x" and "a/~/b" are saved unchanged.
        if (root == QLatin1String("~"))
            expanded << home;
        else if (root.startsWith(QLatin1String("~/")))
            expanded << home + root.mid(1);
        else
            expanded << root;
    }
    assignAndStore(m_scanRoots, expanded, &AppConfig::scanRootsChanged, kScanRootsKey);
}

void AppConfig::setScanDepth(int depth) { assignAndStore(m_scanDepth, depth, &AppConfig::scanDepthChanged, kScanDepthKey); }

void AppConfig::setHasCompletedOnboarding(bool done)
{
    assignAndStore(m_onboarded, done, &AppConfig::hasCompletedOnboardingChanged, kOnboardedKey);
}

void AppConfig::setPublicURL(const QString& url)
{
    assignAndStore(m_publicURL, url, &AppConfig::publicURLChanged, kPublicURLKey);
}

std::function<void(const QString&)> AppConfig::publicURLSetter()
{
    QPointer<AppConfig> target(this);
    // The returned function holds only the QPointer, so the queued lambda checks whether this
    // object still exists before assigning.
    return [target](const QString& url) {
        QMetaObject::invokeMethod(
            target.data(),
            [target, url] {
                if (target)
                    target->setPublicURL(url);
            },
            Qt::QueuedConnection);
    };
}

void AppConfig::setAppearance(const QString& text)
{
    assignAndStore(m_appearance, text, &AppConfig::appearanceChanged, kAppearanceKey);
    // The appearance is applied to the live target too; without a target only the setting changes.
    if (m_appearanceTarget)
        applyAppearance(text, *m_appearanceTarget);
}

void AppConfig::setShowInDock(bool show)
{
    assignAndStore(m_showInDock, show, &AppConfig::showInDockChanged, kShowInDockKey);
}

Config AppConfig::snapshot() const
{
    Config config;
    config.port = m_port;
    config.token = m_token.toStdString();
    // altToken is reread from the defaults at each snapshot and cleared when the credentials list
    // it as revoked, so a new server never gets a revoked device token.
    config.altToken = m_defaults.stringValue(kRendezvousTokenKey).value_or("");
    if (m_credentials && m_credentials->isRevoked(config.altToken))
        config.altToken.clear();
    config.claudeBin = m_claudeBin.toStdString();
    for (const QString& root : m_scanRoots)
        config.scanRoots.push_back(root.toStdString());
    config.scanDepth = m_scanDepth;
    config.homeFolder = m_home;
    return config;
}

void AppConfig::regenerateToken()
{
    const QString token = makeToken();
    if (m_credentials) {
        // Both credentials handed out so far stop working together, before anything else runs.
        m_credentials->revokeAndReplace(token.toStdString());
        // The whole digest list is stored as a JSON array, which load() feeds back into the
        // credentials after a restart.
        m_defaults.set(kRevokedTokensKey, nlohmann::json(m_credentials->revokedDigests()));
    }
    // setToken() runs after the revocation, storing the token, notifying and handing the new token
    // to the credentials.
    setToken(token);
}

void AppConfig::applyAppearance(const QString& text, Appearance& target) { target.apply(text); }

void AppConfig::resolveClaudeBinIfNeeded(std::function<void()> done)
{
    // When claudeBin is already executable, `done` runs at once on the caller's thread and no
    // lookup happens.
    if (isExecutableFile(m_claudeBin)) {
        if (done)
            done();
        return;
    }
    QPointer<AppConfig> guard(this);
    // The shell is copied into the task so the pool thread never touches this object. The guard is
    // dereferenced only back on the GUI thread.
    m_pool.async([guard, shell = m_shell, done = std::move(done)]() mutable {
        std::optional<std::string> found = LoginShellPath::whichClaude(LoginShellPath::chooseShell(shell));
        // The result is posted to the application object rather than to this object, so `done`
        // still runs when the settings are gone.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, found = std::move(found), done = std::move(done)] {
                // Only a non-empty answer that differs from the current path is assigned and
                // logged. Otherwise `done` runs with nothing changed.
                if (guard && found && !found->empty() && qs(*found) != guard->m_claudeBin) {
                    guard->setClaudeBin(qs(*found));
                    files::logLine("tovi-daemon: auto-resolved claude \u2192 " + *found, LineSink::Level::info);
                }
                if (done)
                    done();
            },
            Qt::QueuedConnection);
    });
}

} // namespace tovi::app
