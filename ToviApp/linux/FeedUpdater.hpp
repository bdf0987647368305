#pragma once
// The update framework on Linux: reads a signed XML feed over https, offers the newest release
// above the running version, downloads it to $XDG_CACHE_HOME/Tovi/updates/<name>.part (0600,
// never executable), checks its Ed25519 signature over the exact bytes on a worker thread and
// only then gives it its final name; installing hands the verified package to the desktop's
// opener (Tovi never executes it). Background checks run every 24 h while automatic checks are
// on and report only to the log. Stored choices: "tovi.updates.automaticallyCheck",
// "tovi.updates.lastCheckedAt", "tovi.updates.skippedVersion". GUI thread.
#include "core/base/Clock.hpp"
#include "core/ports/UpdateFramework.hpp"
#include "core/updates/UpdaterController.hpp"
#include "linux/UpdateFeed.hpp"
#include "linux/UpdateSignature.hpp"

#include <QThreadPool>

#include <filesystem>
#include <memory>

namespace tovi {
class UserDefaults;
}

namespace tovi::app {

class DesktopPort;
class HttpClient;
class HttpStream;

struct FeedUpdaterOptions {
    QString publicKey; // base64 of the 32-byte Ed25519 public key
    QUrl feedUrl;
    QString appVersion;
    std::filesystem::path downloadFolder; // $XDG_CACHE_HOME/Tovi/updates
};

class FeedUpdater final : public UpdateFramework {
    Q_OBJECT
public:
    static constexpr const char* kAutomaticallyCheckKey = "tovi.updates.automaticallyCheck";
    static constexpr const char* kLastCheckedAtKey = "tovi.updates.lastCheckedAt";
    static constexpr const char* kSkippedVersionKey = "tovi.updates.skippedVersion";
    static constexpr qsizetype kMaxFeedBytes = 1 << 20;
    static constexpr qsizetype kMaxNotesBytes = 256 << 10;
    static constexpr std::chrono::hours kCheckInterval{24};
    static constexpr const char* kSignatureMismatchText =
        "The update\u2019s signature doesn\u2019t match. Nothing was installed.";

    FeedUpdater(FeedUpdaterOptions options, UpdateUserDriver& driver, HttpClient& http, DesktopPort& desktop,
                tovi::UserDefaults& defaults, Clock& clock, QObject* parent = nullptr);
    ~FeedUpdater() override;

    std::optional<QString> start() override;
    void checkForUpdates() override;
    void checkForUpdatesInBackground() override;
    bool canCheckForUpdates() const override { return !m_busy; }
    std::optional<QDateTime> lastUpdateCheckDate() const override;
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool on) override;

    // The update controller's setup for this build: the key, feed and download page given as build
    // options (TOVI_UPDATE_PUBLIC_KEY, TOVI_UPDATE_FEED_URL, TOVI_DOWNLOAD_PAGE), the running
    // version, and a FeedUpdater over the given services that downloads into `downloadFolder`
    // (the application's is AppEnvironment::updateDownloadFolder). The services must outlive the
    // controller.
    static UpdaterSetup buildSetup(HttpClient& http, DesktopPort& desktop, tovi::UserDefaults& defaults, Clock& clock,
                                   std::filesystem::path downloadFolder, UpdateWindowFactory makeWindow);

    // Waits for a running signature check (tests).
    void waitForWorkersForTesting() { m_workers.waitForDone(); }

private:
    enum class CheckKind { user, background };
    struct Fetch;

    void check(CheckKind kind);
    void onFeed(std::uint64_t session, CheckKind kind, const QByteArray& body, const QString& error);
    void offer(std::uint64_t session, CheckKind kind, const UpdateRelease& release);
    void fetchNotes(std::uint64_t session, const QUrl& url);
    void download(std::uint64_t session, const UpdateRelease& release);
    void onDownloaded(std::uint64_t session, const UpdateRelease& release, const QString& error);
    void onVerified(std::uint64_t session, const UpdateRelease& release, bool ok);
    void install(std::uint64_t session, const std::filesystem::path& package);
    void fail(std::uint64_t session, CheckKind kind, const QString& message);
    void endSession();
    void setBusy(bool busy);
    void scheduleBackgroundCheck();
    void markChecked();
    // GETs `url` into memory, at most `cap` bytes (more is an error), over an allowed address.
    void fetch(const QUrl& url, qsizetype cap, std::function<void(const QByteArray&, const QString&)> done);
    // A reply handed to the driver that acts once, and only while its session is current.
    template<typename F>
    auto once(std::uint64_t session, F action);

    const FeedUpdaterOptions m_options;
    UpdateUserDriver& m_driver;
    HttpClient& m_http;
    DesktopPort& m_desktop;
    tovi::UserDefaults& m_defaults;
    Clock& m_clock;
    std::optional<UpdateSigningKey> m_key;
    bool m_started = false;
    bool m_busy = false;
    std::uint64_t m_session = 0;      // bumped by every check, cancel and end
    std::filesystem::path m_partFile; // the download in progress, removed on every failure
    int m_partFd = -1;
    std::uint64_t m_received = 0;
    Clock::TimerId m_backgroundTimer = 0;
    std::shared_ptr<HttpStream> m_transfer;
    QThreadPool m_workers; // last: drained before the state its results touch
};

} // namespace tovi::app
