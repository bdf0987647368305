/*
 * Checks an https update feed, offers the newest fitting release through the user driver, and
 * downloads it to a .part file. The file's Ed25519 signature is verified on a worker thread, after
 * which the file is renamed and handed to the desktop opener. Each check runs as a session
 * numbered by m_session. Every asynchronous reply carries the number it started under and is
 * dropped once endSession has moved that number on; endSession also cancels the transfer and
 * deletes the partial file. Background checks stay silent on failure and are rescheduled after
 * every feed answer, while user checks show every outcome.
 */
#include "linux/FeedUpdater.hpp"

#include "BuildConfig.hpp"
#include "core/base/AppVersion.hpp"
#include "core/base/HttpClient.hpp"
#include "core/base/ToviLog.hpp"
#include "core/ports/DesktopPort.hpp"
#include "platform/UserDefaults.hpp"

#include <QPointer>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovi::app {
namespace {

const QString kLogCategory = QStringLiteral("Updates");
constexpr std::chrono::milliseconds kTransferTimeout{60'000};
// A check overdue at start waits this long, after the start-up check the controller asks for.
constexpr std::chrono::milliseconds kMinimumCheckDelay{60'000};

// The package's file name from its address when it is one plain, harmless component.
QString packageName(const UpdateRelease& release)
{
    // A letter or digit first, then up to 127 letters, digits or . _ + -, so no slash and no
    // leading dot. tovi-1.2.tar.gz is kept; a name with a space becomes tovi-update- plus the
    // version, such as tovi-update-1.2.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._+-]{0,127}$"));
    const QString name = release.url.fileName();
    // A name ending in .part is refused. The final name is the part name with its last extension
    // removed, so it can then never end in .part itself.
    if (plain.match(name).hasMatch() && !name.endsWith(QLatin1String(".part")))
        return name;
    return QStringLiteral("tovi-update-") + release.version;
}

// Loops because write may store fewer bytes than asked. An interrupted write is retried, and any
// other error returns false with errno left for the caller's message.
bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

// Shared by one fetch's callbacks. The flag is set once a result has been delivered, success or
// not, and after that the callbacks do nothing.
struct FeedUpdater::Fetch {
    QByteArray body;
    std::shared_ptr<HttpStream> stream;
    bool failed = false;
};

// Runs action on the first call only, and only while the updater exists and m_session still equals
// session. Copies share the used flag, so a second reply, a reply after destruction or one from an
// ended session is ignored.
template<typename F>
auto FeedUpdater::once(std::uint64_t session, F action)
{
    auto used = std::make_shared<bool>(false);
    QPointer<FeedUpdater> self(this);
    return [self, session, used, action](auto&&... args) {
        if (*used || !self || self->m_session != session)
            return;
        *used = true;
        action(std::forward<decltype(args)>(args)...);
    };
}

FeedUpdater::FeedUpdater(FeedUpdaterOptions options, UpdateUserDriver& driver, HttpClient& http, DesktopPort& desktop,
                         tovi::UserDefaults& defaults, Clock& clock, QObject* parent)
    : UpdateFramework(parent)
    , m_options(std::move(options))
    , m_driver(driver)
    , m_http(http)
    , m_desktop(desktop)
    , m_defaults(defaults)
    , m_clock(clock)
{
    // A single worker, so signature checks run one at a time.
    m_workers.setMaxThreadCount(1);
}

// Stops the timer so that no new check starts, waits for a running verification, then ends the
// session to cancel the transfer and delete any partial download.
FeedUpdater::~FeedUpdater()
{
    m_clock.cancelTimer(m_backgroundTimer);
    m_workers.waitForDone();
    endSession();
}

// makeUpdater keeps references to http, desktop, defaults and clock, so these must outlive every
// updater it builds.
UpdaterSetup FeedUpdater::buildSetup(HttpClient& http, DesktopPort& desktop, tovi::UserDefaults& defaults, Clock& clock,
                                     std::filesystem::path downloadFolder, UpdateWindowFactory makeWindow)
{
    UpdaterSetup setup;
    setup.publicKey = QStringLiteral(TOVI_UPDATE_PUBLIC_KEY);
    setup.appVersion = appVersionString();
    setup.downloadPage = QUrl(QStringLiteral(TOVI_DOWNLOAD_PAGE));
    setup.makeWindow = std::move(makeWindow);
    setup.makeUpdater = [&http, &desktop, &defaults, &clock, version = setup.appVersion,
                         downloadFolder = std::move(downloadFolder)](UpdateUserDriver& driver) {
        FeedUpdaterOptions options{QStringLiteral(TOVI_UPDATE_PUBLIC_KEY), QUrl(QStringLiteral(TOVI_UPDATE_FEED_URL)),
                                   version, downloadFolder};
        return std::make_unique<FeedUpdater>(std::move(options), driver, http, desktop, defaults, clock);
    };
    return setup;
}

std::optional<QString> FeedUpdater::start()
{
    // The key and the feed address are checked before m_started is set, so after either error no
    // check ever runs.
    m_key = UpdateSigningKey::fromBase64(m_options.publicKey);
    if (!m_key)
        return QStringLiteral("The update-signing public key is not an Ed25519 key.");
    if (!isAllowedUpdateUrl(m_options.feedUrl))
        return QStringLiteral("The update feed address must use https.");
    m_started = true;
    // Tests for an unset value, not a false one: the permission request appears only until an
    // answer has been stored, yes or no.
    if (!m_defaults.boolValue(kAutomaticallyCheckKey)) {
        QPointer<FeedUpdater> self(this);
        m_driver.showUpdatePermissionRequest([self](UpdatePermission answer) {
            if (self)
                self->setAutomaticallyChecksForUpdates(answer.automaticallyCheck);
        });
    }
    scheduleBackgroundCheck();
    return std::nullopt;
}

std::optional<QDateTime> FeedUpdater::lastUpdateCheckDate() const
{
    const std::optional<std::string> text = m_defaults.stringValue(kLastCheckedAtKey);
    if (!text)
        return std::nullopt;
    // A stored text that does not parse counts as no check at all.
    const QDateTime when = QDateTime::fromString(QString::fromStdString(*text), Qt::ISODateWithMs);
    return when.isValid() ? std::optional(when) : std::nullopt;
}

bool FeedUpdater::automaticallyChecksForUpdates() const
{
    return m_defaults.boolValue(kAutomaticallyCheckKey).value_or(false);
}

void FeedUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    // An unset value equals neither answer, so the first answer is always stored, even when it is
    // false.
    const std::optional<bool> stored = m_defaults.boolValue(kAutomaticallyCheckKey);
    if (stored == on)
        return;
    m_defaults.set(kAutomaticallyCheckKey, on);
    scheduleBackgroundCheck();
    Q_EMIT automaticallyChecksForUpdatesChanged();
}

void FeedUpdater::checkForUpdates() { check(CheckKind::user); }

void FeedUpdater::checkForUpdatesInBackground() { check(CheckKind::background); }

// Keeps at most one timer pending. The delay is what remains of the interval since the last check,
// and never less than kMinimumCheckDelay. If the last check was 30 s short of the interval ago, 30
// s remain and 60 s is used; a check older than the interval gives 0, also raised to 60 s. With no
// recorded check, the whole interval is waited.
void FeedUpdater::scheduleBackgroundCheck()
{
    m_clock.cancelTimer(m_backgroundTimer);
    m_backgroundTimer = 0;
    if (!m_started || !automaticallyChecksForUpdates())
        return;
    std::chrono::milliseconds delay = kCheckInterval;
    if (const std::optional<QDateTime> last = lastUpdateCheckDate()) {
        const std::chrono::milliseconds elapsed(last->msecsTo(m_clock.now()));
        delay = std::max(std::chrono::milliseconds(0), std::chrono::milliseconds(kCheckInterval) - elapsed);
    }
    // The check, once it has an answer, schedules the next one (markChecked); a check already
    // running does the same.
    m_backgroundTimer = m_clock.startTimer(std::max(delay, kMinimumCheckDelay), this, [this] {
        m_backgroundTimer = 0;
        checkForUpdatesInBackground();
    });
}

void FeedUpdater::markChecked()
{
    // Stored in UTC with milliseconds, the form lastUpdateCheckDate parses; the next background
    // check is then timed from now.
    m_defaults.set(kLastCheckedAtKey, m_clock.now().toUTC().toString(Qt::ISODateWithMs).toStdString());
    Q_EMIT lastUpdateCheckDateChanged();
    scheduleBackgroundCheck();
}

void FeedUpdater::setBusy(bool busy)
{
    // Emits only on a real change; m_busy is what makes check ignore new requests.
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT canCheckForUpdatesChanged();
}

// Moving m_session on makes every pending reply and once() wrapper of the old session stale. The
// file is deleted only while m_partFile is set, which ends with a successful rename.
void FeedUpdater::endSession()
{
    ++m_session;
    if (m_transfer) {
        m_transfer->cancel();
        m_transfer.reset();
    }
    if (m_partFd >= 0) {
        ::close(m_partFd);
        m_partFd = -1;
    }
    if (!m_partFile.empty()) {
        std::error_code ignored;
        std::filesystem::remove(m_partFile, ignored);
        m_partFile.clear();
    }
    setBusy(false);
}

void FeedUpdater::fail(std::uint64_t session, CheckKind kind, const QString& message)
{
    ToviLog::warn(kLogCategory, message);
    // A background failure is only logged.
    if (kind == CheckKind::background) {
        endSession();
        return;
    }
    // Keep the session's replies alive for the acknowledgement, but stop its transfer and file.
    const std::uint64_t keep = m_session;
    endSession();
    m_session = keep;
    // The acknowledgement is the one reply that still matches the kept number, and it ends the
    // session for good.
    m_driver.showUpdaterError(message, once(session, [this] { endSession(); }));
}

void FeedUpdater::check(CheckKind kind)
{
    if (!m_started || m_busy)
        return;
    if (kind == CheckKind::background && !automaticallyChecksForUpdates())
        return;
    // Ends any earlier session still waiting on the user, such as an open offer, so its late
    // answers are dropped.
    endSession();
    const std::uint64_t session = m_session;
    setBusy(true);
    if (kind == CheckKind::user)
        m_driver.showUserInitiatedUpdateCheck(once(session, [this] { endSession(); }));
    fetch(m_options.feedUrl, kMaxFeedBytes, [this, session, kind](const QByteArray& body, const QString& error) {
        if (session == m_session)
            onFeed(session, kind, body, error);
    });
}

void FeedUpdater::onFeed(std::uint64_t session, CheckKind kind, const QByteArray& body, const QString& error)
{
    // Every answer, error or not, counts as a check and schedules the next background check.
    markChecked();
    if (!error.isEmpty()) {
        fail(session, kind, QStringLiteral("The update feed couldn\u2019t be read: ") + error);
        return;
    }
    const UpdateFeedResult feed = parseUpdateFeed(body);
    if (!feed.error.isEmpty()) {
        fail(session, kind, QStringLiteral("The update feed isn\u2019t valid: ") + feed.error);
        return;
    }
    // A skipped version is honoured only in background checks; a user check still offers it.
    const QString skipped = kind == CheckKind::background
                                ? QString::fromStdString(m_defaults.stringValue(kSkippedVersionKey).value_or(std::string()))
                                : QString();
    const std::optional<UpdateRelease> release = newestRelease(feed.releases, m_options.appVersion, skipped);
    if (!release) {
        ToviLog::info(kLogCategory, QStringLiteral("no update"));
        if (kind == CheckKind::background) {
            endSession();
            return;
        }
        // Not busy while the dialog is up, though the session lasts until the dialog is dismissed.
        setBusy(false);
        m_driver.showUpdateNotFound(QStringLiteral("You\u2019re up to date."), once(session, [this] { endSession(); }));
        return;
    }
    offer(session, kind, *release);
}

void FeedUpdater::offer(std::uint64_t session, CheckKind kind, const UpdateRelease& release)
{
    // Not busy while the offer is shown, so a new check may begin, and that would end this
    // session.
    setBusy(false);
    ToviLog::info(kLogCategory, QStringLiteral("update %1 offered").arg(release.version));
    const UpdateItem item{release.version, release.description, release.notesUrl};
    m_driver.showUpdateFound(item, UpdateState{kind == CheckKind::user},
                             once(session, [this, session, release](UpdateChoice choice) {
                                 switch (choice) {
                                 case UpdateChoice::install:
                                     download(session, release);
                                     return;
                                 case UpdateChoice::skip:
                                     m_defaults.set(kSkippedVersionKey, release.version.toStdString());
                                     break;
                                 case UpdateChoice::dismiss:
                                     break;
                                 }
                                 endSession();
                             }));
    // Checked again because a choice made during showUpdateFound may already have ended the
    // session.
    if (release.notesUrl && session == m_session)
        fetchNotes(session, *release.notesUrl);
}

void FeedUpdater::fetchNotes(std::uint64_t session, const QUrl& url)
{
    fetch(url, kMaxNotesBytes, [this, session](const QByteArray& body, const QString& error) {
        if (session != m_session)
            return;
        if (error.isEmpty())
            m_driver.showUpdateReleaseNotes(body);
        else
            m_driver.showUpdateReleaseNotesFailedToDownload(error);
    });
}

// Calls done at most once: at once with an error for an address that is not https, otherwise on
// the first of a non-200 status, an oversized body or the end of the stream. The body is passed
// only along with an empty error.
void FeedUpdater::fetch(const QUrl& url, qsizetype cap, std::function<void(const QByteArray&, const QString&)> done)
{
    if (!isAllowedUpdateUrl(url)) {
        done({}, QStringLiteral("the address %1 is not https").arg(url.toDisplayString()));
        return;
    }
    auto state = std::make_shared<Fetch>();
    auto finish = std::make_shared<std::function<void(const QByteArray&, const QString&)>>(std::move(done));
    const auto end = [state, finish](const QString& error) {
        if (state->failed)
            return;
        state->failed = true;
        if (state->stream)
            state->stream->cancel();
        (*finish)(error.isEmpty() ? state->body : QByteArray(), error);
        state->stream.reset();
    };
    HttpRequest request;
    request.url = url;
    request.timeout = kTransferTimeout;
    HttpStreamCallbacks callbacks;
    callbacks.onHead = [end](int status, const HttpHeaders&) {
        if (status != 200)
            end(QStringLiteral("HTTP %1").arg(status));
    };
    callbacks.onChunk = [state, end, cap](const QByteArray& chunk) {
        if (state->failed)
            return;
        // With a cap of 1000, 900 bytes held and a 200-byte chunk, 1100 > 1000, so the fetch ends
        // with "larger than 1000 bytes" and the chunk is not kept.
        if (state->body.size() + chunk.size() > cap) {
            end(QStringLiteral("larger than %1 bytes").arg(cap));
            return;
        }
        state->body.append(chunk);
    };
    callbacks.onEnd = [end](const QString& error) { end(error); };
    state->stream = m_http.stream(std::move(request), this, std::move(callbacks));
    // end may already have run during stream(), before the stream was stored, so the stream is
    // released here instead.
    if (state->failed)
        state->stream.reset();
}

void FeedUpdater::download(std::uint64_t session, const UpdateRelease& release)
{
    setBusy(true);
    std::error_code error;
    const std::filesystem::path folder = m_options.downloadFolder;
    // Creates the folder if needed and restricts it to its owner; errors at this step show up
    // through the open below.
    std::filesystem::create_directories(folder, error);
    ::chmod(folder.c_str(), 0700);
    const std::string name = packageName(release).toStdString();
    m_partFile = folder / (name + ".part");
    // Any old file of that name is removed first. O_EXCL with O_NOFOLLOW then makes the open fail
    // rather than reuse an existing file or follow a link at that path.
    std::filesystem::remove(m_partFile, error);
    m_partFd = ::open(m_partFile.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_partFd < 0) {
        // Cleared so that endSession does not delete a file this call never created.
        m_partFile.clear();
        fail(session, CheckKind::user,
             QStringLiteral("The update couldn\u2019t be saved: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    m_received = 0;
    m_driver.showDownloadInitiated(once(session, [this] { endSession(); }));
    m_driver.showDownloadDidReceiveExpectedContentLength(release.length);

    HttpRequest request;
    request.url = release.url;
    request.timeout = kTransferTimeout;
    HttpStreamCallbacks callbacks;
    callbacks.onHead = [this, session](int status, const HttpHeaders&) {
        if (session == m_session && status != 200)
            fail(session, CheckKind::user, QStringLiteral("The update couldn\u2019t be downloaded: HTTP %1").arg(status));
    };
    callbacks.onChunk = [this, session, release](const QByteArray& chunk) {
        // A user failure keeps the session number, so the file descriptor is what stops late
        // chunks from being written after fail.
        if (session != m_session || m_partFd < 0)
            return;
        // With a length of 1000, 900 bytes received and a 200-byte chunk, the total of 1100
        // exceeds what the feed promised, so the download fails before writing.
        if (m_received + static_cast<std::uint64_t>(chunk.size()) > release.length) {
            fail(session, CheckKind::user,
                 QStringLiteral("The download is larger than the feed says (%1 bytes).").arg(release.length));
            return;
        }
        if (!writeAll(m_partFd, chunk.constData(), static_cast<std::size_t>(chunk.size()))) {
            fail(session, CheckKind::user,
                 QStringLiteral("The update couldn\u2019t be saved: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return;
        }
        m_received += static_cast<std::uint64_t>(chunk.size());
        m_driver.showDownloadDidReceiveData(static_cast<std::uint64_t>(chunk.size()));
    };
    callbacks.onEnd = [this, session, release](const QString& error) {
        if (session == m_session)
            onDownloaded(session, release, error);
    };
    m_transfer = m_http.stream(std::move(request), this, std::move(callbacks));
}

void FeedUpdater::onDownloaded(std::uint64_t session, const UpdateRelease& release, const QString& error)
{
    m_transfer.reset();
    if (!error.isEmpty()) {
        fail(session, CheckKind::user, QStringLiteral("The update couldn\u2019t be downloaded: ") + error);
        return;
    }
    // A shorter body is refused too, so only exactly the promised number of bytes goes on to
    // verification.
    if (m_received != release.length) {
        fail(session, CheckKind::user,
             QStringLiteral("The download ended after %1 of %2 bytes.").arg(m_received).arg(release.length));
        return;
    }
    // Flushed and closed before the worker reads the file.
    if (::fsync(m_partFd) != 0 || ::close(m_partFd) != 0) {
        m_partFd = -1;
        fail(session, CheckKind::user, QStringLiteral("The update couldn\u2019t be saved."));
        return;
    }
    m_partFd = -1;
    m_driver.showDownloadDidStartExtractingUpdate();
    // The worker gets copies of the key, path and signature. Its result comes back on this
    // object's thread through then(this), where a session that has moved on drops it.
    const UpdateSigningKey key = *m_key;
    const std::filesystem::path part = m_partFile;
    const QByteArray signature = release.signature;
    QtConcurrent::run(&m_workers, [key, part, signature] {
        return key.verifiesFile(part, signature);
    }).then(this, [this, session, release](bool ok) {
        if (session == m_session)
            onVerified(session, release, ok);
    });
}

void FeedUpdater::onVerified(std::uint64_t session, const UpdateRelease& release, bool ok)
{
    if (!ok) {
        fail(session, CheckKind::user, QString::fromUtf8(kSignatureMismatchText));
        return;
    }
    m_driver.showExtractionReceivedProgress(1.0);
    std::filesystem::path final = m_partFile;
    // Removes only the last extension: tovi-1.2.tar.gz.part becomes tovi-1.2.tar.gz.
    final.replace_extension();
    std::error_code error;
    std::filesystem::rename(m_partFile, final, error);
    if (error) {
        fail(session, CheckKind::user,
             QStringLiteral("The update couldn\u2019t be saved: ") + QString::fromStdString(error.message()));
        return;
    }
    // Cleared so that ending the session later keeps the renamed package.
    m_partFile.clear();
    setBusy(false);
    ToviLog::info(kLogCategory, QStringLiteral("update %1 verified").arg(release.version));
    m_driver.showReadyToInstallAndRelaunch(once(session, [this, session, final](UpdateChoice choice) {
        if (choice == UpdateChoice::install)
            install(session, final);
        else
            endSession();
    }));
}

void FeedUpdater::install(std::uint64_t session, const std::filesystem::path& package)
{
    // If the opener refuses at once, the error names where the package remains.
    if (!m_desktop.openFile(QString::fromStdString(package.string()))) {
        fail(session, CheckKind::user,
             QStringLiteral("The update package couldn\u2019t be opened. It is saved at %1.")
                 .arg(QString::fromStdString(package.string())));
        return;
    }
    ToviLog::info(kLogCategory, QStringLiteral("update package handed to the installer"));
    m_driver.showInstallingUpdate(false, [] {});
    // Only this final acknowledgement ends the session; the installing step above needs no reply.
    m_driver.showUpdateInstalledAndRelaunched(false, once(session, [this] { endSession(); }));
}

} // namespace tovi::app
