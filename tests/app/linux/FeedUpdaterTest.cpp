// The signed-feed updater against a scripted loopback server and a key pair made by the test:
// which version is offered to user and background checks, the download's byte counts, the
// signature check, installing through the desktop opener, and every failure leaving no file.
#include "linux/FeedUpdater.hpp"
#include "BuildConfig.hpp"
#include "app/updates/TestSigningKey.hpp"
#include "core/base/HttpClient.hpp"
#include "core/updates/UpdaterController.hpp"
#include "platform/UserDefaults.hpp"
#include "support/Patience.hpp"
#include "support/TestEnvironment.hpp"
#include "support/app/FakeAlertPort.hpp"
#include "support/app/FakeClock.hpp"
#include "support/app/FakeDesktopPort.hpp"
#include "support/app/FakeHttpServer.hpp"
#include "support/app/FakeUpdateWindow.hpp"
#include "support/app/RecordingUpdateDriver.hpp"
#include "support/app/ReplyTable.hpp"

#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tovi::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeHttpReply;
using testing::FakeHttpRequest;
using testing::packageBytes;

// The wait bound for every qWaitFor in this fixture. A condition not met in time makes the wait
// return false, so the ASSERT fails the test instead of hanging.
constexpr int kWaitMs = tovi::testing::kPatienceMs;

// Each test gets its own temp directory, defaults file, signing key, reply table and loopback
// server. Updaters built by make() share the recording driver, desktop port, clock and HTTP
// client, so a test drives the updater and then reads what these fakes recorded. The updaters live
// in the test bodies, so they are destroyed before the fixture members they refer to.
class FeedUpdaterTest : public ::testing::Test {
protected:
    // The server answers through the reply table, so serve() calls made later, even in the middle
    // of a test, decide what the next request gets.
    void SetUp() override { m_server.setHandler(m_replies.handler()); }

    // Tests call this again for a path they already serve, such as /feed.xml switching to a 404,
    // and expect the next request to get the new reply.
    void serve(const QString& path, FakeHttpReply reply) { m_replies.serve(path, std::move(reply)); }

    // A feed offering one release of `package`, signed by `signer` (the test's key by default).
    QByteArray releaseXml(const QString& version, const QByteArray& package, qint64 length = -1,
                          const testing::TestSigningKey* signer = nullptr, const QString& extra = {})
    {
        // The release points at /tovi-<version>.deb on this server. Its length is the package's
        // real size unless a test passes another, and its signature is the signer's base64
        // signature over the package. For example, releaseXml("2.0.0", p, p.size() + 10) claims
        // ten bytes more than the server will send. `extra` goes inside the element.
        return QStringLiteral(R"(<release version="%1" url="%2" length="%3" signature="%4">%5</release>)")
            .arg(version, m_server.url(QStringLiteral("/tovi-%1.deb").arg(version)).toString())
            .arg(length < 0 ? package.size() : length)
            .arg((signer ? signer : &m_key)->signBase64(package), extra)
            .toUtf8();
    }
    // Serves a one-release feed and the package at the address that release names, so both the
    // check and the download succeed unless a test overrides one of them.
    void serveRelease(const QString& version, const QByteArray& package, qint64 length = -1)
    {
        serve(QStringLiteral("/feed.xml"),
              FakeHttpReply::text(200, "<updates>" + releaseXml(version, package, length) + "</updates>"));
        FakeHttpReply body = FakeHttpReply::text(200, package);
        serve(QStringLiteral("/tovi-%1.deb").arg(version), body);
    }

    // A null key means the test's own public key and an empty URL means this server's /feed.xml,
    // so a test passes only the option it wants to break. The app version is fixed at 1.0.0, which
    // the offered versions are compared against.
    std::unique_ptr<FeedUpdater> make(QString key = {}, QUrl feed = {})
    {
        FeedUpdaterOptions options;
        options.publicKey = key.isNull() ? m_key.publicKeyBase64() : key;
        options.feedUrl = feed.isEmpty() ? m_server.url(QStringLiteral("/feed.xml")) : feed;
        options.appVersion = QStringLiteral("1.0.0");
        options.downloadFolder = m_downloads;
        return std::make_unique<FeedUpdater>(options, m_driver, m_http, m_desktop, m_defaults, m_clock);
    }
    // On a fresh defaults file, start() asks for permission, which is why the driver's first event
    // is "permission". EXPECT rather than ASSERT keeps the test running to report more.
    std::unique_ptr<FeedUpdater> started()
    {
        auto updater = make();
        EXPECT_EQ(updater->start(), std::nullopt);
        return updater;
    }

    // A check or download in progress keeps the updater busy until its last answer is handled.
    bool waitUntilIdle(const FeedUpdater& updater)
    {
        // canCheckForUpdates() is false while a check or download runs, so waiting for it to turn
        // true waits for the last answer to be handled.
        return QTest::qWaitFor([&] { return updater.canCheckForUpdates(); }, kWaitMs);
    }
    bool waitFor(const QString& event)
    {
        // Events pile up until a test clears them, so contains() also matches an event from an
        // earlier round; the looping tests clear before each round.
        return QTest::qWaitFor([&] { return m_driver.events.contains(event); }, kWaitMs);
    }
    // The error_code overload keeps a missing folder from throwing and yields an empty list. So
    // "no file" holds both when the folder was never made and when it was emptied.
    QStringList downloadedFiles() const
    {
        QStringList names;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(m_downloads, ignored))
            names << QString::fromStdString(entry.path().filename().string());
        return names;
    }

    tovi::testing::TempDir m_dir;
    // Nested three levels under the temp dir and not created here; the updater receives it as its
    // download folder.
    fs::path m_downloads = m_dir / "cache" / "Tovi" / "updates";
    tovi::UserDefaults m_defaults{m_dir / "defaults.json"};
    testing::TestSigningKey m_key;
    testing::ReplyTable m_replies; // before the server: its threads answer from the table until it stops
    testing::FakeHttpServer m_server;
    testing::RecordingUpdateDriver m_driver;
    testing::FakeDesktopPort m_desktop;
    testing::FakeClock m_clock;
    HttpClient m_http;
};

// start() returns an optional error, so true means refused. It refuses the placeholder text, the
// base64 of 31 bytes (an Ed25519 public key is 32 bytes) and a plain-http feed. It accepts the
// https feed although that host can't be reached, so starting needs no answer from the feed.
TEST_F(FeedUpdaterTest, StartRefusesANonEd25519KeyAndAPlainHttpFeed)
{
    EXPECT_TRUE(make(QStringLiteral("PLACEHOLDER-update-signing-public-key"))->start());
    EXPECT_TRUE(make(QString::fromLatin1(QByteArray(31, 'k').toBase64()))->start());
    EXPECT_TRUE(make({}, QUrl("http://updates.example.invalid/feed.xml"))->start());
    EXPECT_FALSE(make({}, QUrl("https://updates.example.invalid/feed.xml"))->start());
}

// A 30-character key without "placeholder" counts as real, so the controller starts the updater,
// which refuses it: every check then shows the start failure.
TEST_F(FeedUpdaterTest, ControllerWithAKeyThatIsNoEd25519KeyShowsTheStartFailure)
{
    testing::FakeAlertPort alerts;
    UpdaterSetup setup;
    // Thirty 'k' characters decode to no 32-byte key, so the FeedUpdater made by makeUpdater fails
    // in start(), as startError() shows.
    setup.publicKey = QString(30, QLatin1Char('k'));
    setup.appVersion = QStringLiteral("1.0.0");
    setup.makeWindow = testing::FakeUpdateWindow::factory(std::make_shared<testing::UpdateWindowCounts>());
    // The controller passes its own driver to this factory; the updater shares the fixture's
    // client, desktop port, defaults and clock.
    setup.makeUpdater = [&](UpdateUserDriver& driver) {
        FeedUpdaterOptions options{*setup.publicKey, m_server.url("/feed.xml"), QStringLiteral("1.0.0"), m_downloads};
        return std::make_unique<FeedUpdater>(options, driver, m_http, m_desktop, m_defaults, m_clock);
    };
    UpdaterController controller(std::move(setup), m_clock, alerts, m_desktop);
    EXPECT_FALSE(controller.isPlaceholderKey());
    ASSERT_TRUE(controller.startError());
    controller.checkForUpdates();
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.last().spec.title, QStringLiteral("Auto-update couldn\u2019t start"));
    // No request reached the server: a check on an updater that failed to start only shows the
    // alert.
    EXPECT_EQ(m_server.requestCount(), 0);
}

// This build's options: the default key is the placeholder, so auto-update stays off and a check
// shows the alpha-mode alert naming the build's download page; nothing is fetched.
TEST_F(FeedUpdaterTest, BuildSetupWithThePlaceholderKeyIsAlphaMode)
{
    testing::FakeAlertPort alerts;
    UpdaterController controller(
        FeedUpdater::buildSetup(m_http, m_desktop, m_defaults, m_clock, m_downloads,
                                testing::FakeUpdateWindow::factory(std::make_shared<testing::UpdateWindowCounts>())),
        m_clock, alerts, m_desktop);
    EXPECT_TRUE(controller.isPlaceholderKey());
    controller.checkForUpdates();
    ASSERT_EQ(alerts.count(), 1);
    // TOVI_DOWNLOAD_PAGE is fixed at build time, so the expected alert depends on whether it names
    // a real page.
    if (UpdaterController::namesRealDownloadPage(QUrl(QStringLiteral(TOVI_DOWNLOAD_PAGE))))
        EXPECT_TRUE(alerts.last().spec.text.endsWith(QStringLiteral(TOVI_DOWNLOAD_PAGE)));
    else // the stock build names no download page
        EXPECT_EQ(alerts.last().spec.buttons, QStringList{QStringLiteral("OK")});
    // Going past a full day shows that no background check was scheduled either.
    m_clock.advance(25h);
    EXPECT_EQ(m_server.requestCount(), 0);
}

TEST_F(FeedUpdaterTest, FirstStartAsksPermissionOnceAndStoresTheAnswer)
{
    auto updater = started();
    EXPECT_EQ(m_driver.events, QStringList{"permission"});
    EXPECT_TRUE(updater->automaticallyChecksForUpdates());
    EXPECT_EQ(m_defaults.boolValue(FeedUpdater::kAutomaticallyCheckKey), true);
    // A second updater on the same defaults file finds the stored answer, so no second
    // "permission" event is added.
    auto again = started();
    EXPECT_EQ(m_driver.events, QStringList{"permission"});
}

TEST_F(FeedUpdaterTest, UserCheckDownloadsVerifiesAndHandsTheFileToTheOpener)
{
    const QByteArray package = packageBytes();
    serveRelease("2.0.0", package);
    // The feed lists 1.5.0, 2.0.0 and 1.9.0 in that order; the offer names 2.0.0, so the highest
    // version wins, not the first or last listed.
    serve("/feed.xml", FakeHttpReply::text(200, "<updates>" + releaseXml("1.5.0", package) + releaseXml("2.0.0", package)
                                                    + releaseXml("1.9.0", package) + "</updates>"));
    auto updater = started();
    updater->checkForUpdates();
    // Busy from the call itself, before the server has answered.
    EXPECT_FALSE(updater->canCheckForUpdates());
    ASSERT_TRUE(waitFor("found 2.0.0"));
    EXPECT_TRUE(updater->canCheckForUpdates());
    EXPECT_TRUE(updater->lastUpdateCheckDate());

    // A copy of the offer's reply callback, so both calls go to the same offer.
    const auto install = m_driver.reply;
    install(UpdateChoice::install);
    install(UpdateChoice::install); // a double click downloads once
    ASSERT_TRUE(waitFor("ready"));
    EXPECT_EQ(m_driver.expected, static_cast<std::uint64_t>(package.size()));
    EXPECT_EQ(m_driver.received, static_cast<std::uint64_t>(package.size()));
    EXPECT_EQ(m_driver.progress, 1.0);
    EXPECT_EQ(downloadedFiles(), QStringList{"tovi-2.0.0.deb"});
    const fs::path final = m_downloads / "tovi-2.0.0.deb";
    struct stat info {};
    ASSERT_EQ(::stat(final.c_str(), &info), 0);
    // Only the owner may read and write the finished package.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(QByteArray::fromStdString(tovi::testing::readFile(final)), package);
    // Counts requests for the package path: two install replies still gave one download.
    int downloads = 0;
    for (const FakeHttpRequest& request : m_server.requests())
        downloads += request.path() == "/tovi-2.0.0.deb";
    EXPECT_EQ(downloads, 1);

    // After "ready", an install reply hands the final path to the desktop opener and ends in
    // "installed".
    m_driver.reply(UpdateChoice::install);
    EXPECT_EQ(m_desktop.openedFiles, QStringList{QString::fromStdString(final.string())});
    EXPECT_EQ(m_driver.events, (QStringList{"permission", "checking", "found 2.0.0", "downloading", "extracting", "ready",
                                            "installing", "installed"}));
}

TEST_F(FeedUpdaterTest, EqualOrOlderVersionIsNotAnUpdate)
{
    auto updater = started();
    // "1.0" is not offered against 1.0.0, so a missing part compares as equal rather than older.
    for (const char* version : {"1.0.0", "1.0", "0.9.9"}) {
        SCOPED_TRACE(version);
        m_driver.events.clear();
        serveRelease(version, packageBytes(10));
        updater->checkForUpdates();
        ASSERT_TRUE(waitFor("not found"));
        // Each "not found" must be acknowledged before the updater is free for the next round.
        m_driver.acknowledge();
        EXPECT_TRUE(updater->canCheckForUpdates());
    }
}

TEST_F(FeedUpdaterTest, BackgroundChecksReportOnlyToTheLogAndRunEvery24Hours)
{
    serveRelease("1.0.0", packageBytes(10));
    auto updater = started();
    m_driver.events.clear();
    updater->checkForUpdatesInBackground();
    // Nothing is reported to the driver, so waiting on the server's request count and then on
    // idleness is how this test knows the check ran.
    EXPECT_FALSE(updater->canCheckForUpdates()); // busy until the feed's answer is handled
    ASSERT_TRUE(m_server.waitForRequests(1));
    ASSERT_TRUE(waitUntilIdle(*updater));
    EXPECT_TRUE(m_driver.events.isEmpty());

    serve("/feed.xml", FakeHttpReply::text(404, "gone"));
    // Advancing a day fires the scheduled check, as the second request shows.
    m_clock.advance(24h);
    EXPECT_FALSE(updater->canCheckForUpdates());
    ASSERT_TRUE(m_server.waitForRequests(2));
    ASSERT_TRUE(waitUntilIdle(*updater));
    EXPECT_TRUE(m_driver.events.isEmpty()); // an error too goes only to the log
    EXPECT_TRUE(updater->canCheckForUpdates());

    // With automatic checks off, neither the clock nor an explicit background call sends anything:
    // the count stays at two.
    updater->setAutomaticallyChecksForUpdates(false);
    m_clock.advance(48h);
    updater->checkForUpdatesInBackground();
    // A check that starts is busy from the call on; this one did not start, so sends nothing.
    EXPECT_TRUE(updater->canCheckForUpdates());
    EXPECT_EQ(m_server.requestCount(), 2);
}

TEST_F(FeedUpdaterTest, SkippedVersionStaysHiddenFromBackgroundChecks)
{
    serveRelease("2.0.0", packageBytes(10));
    auto updater = started();
    updater->checkForUpdatesInBackground();
    ASSERT_TRUE(waitFor("found 2.0.0 (background)"));
    // Skipping stores the version in the defaults, where later background checks find it.
    m_driver.reply(UpdateChoice::skip);
    EXPECT_EQ(m_defaults.stringValue(FeedUpdater::kSkippedVersionKey), "2.0.0");

    m_driver.events.clear();
    updater->checkForUpdatesInBackground();
    EXPECT_FALSE(updater->canCheckForUpdates());
    ASSERT_TRUE(m_server.waitForRequests(2));
    ASSERT_TRUE(waitUntilIdle(*updater)); // the feed's answer was handled
    EXPECT_TRUE(m_driver.events.isEmpty());

    updater->checkForUpdates(); // asked by the user, it is offered again
    ASSERT_TRUE(waitFor("found 2.0.0"));
}

TEST_F(FeedUpdaterTest, ReleaseNotesFollowTheirAddress)
{
    const QByteArray package = packageBytes(10);
    // The notes address sits inside the release element; the updater fetches it and hands the
    // bytes to the driver.
    serve("/feed.xml",
          FakeHttpReply::text(200, "<updates>"
                                       + releaseXml("2.0.0", package, -1, nullptr,
                                                    "<notes-url>" + m_server.url("/notes.html").toString() + "</notes-url>")
                                       + "</updates>"));
    serve("/notes.html", FakeHttpReply::text(200, "<p>New</p>"));
    auto updater = started();
    updater->checkForUpdates();
    ASSERT_TRUE(waitFor("notes"));
    EXPECT_EQ(m_driver.notes, QByteArray("<p>New</p>"));

    // One byte over kMaxNotesBytes makes the notes fetch fail instead of passing the body on.
    serve("/notes.html", FakeHttpReply::text(200, QByteArray(FeedUpdater::kMaxNotesBytes + 1, 'n')));
    m_driver.acknowledge = nullptr;
    // Dismissing the first offer frees the updater for the second check.
    m_driver.reply(UpdateChoice::dismiss);
    updater->checkForUpdates();
    ASSERT_TRUE(waitFor("notes failed"));
}

TEST_F(FeedUpdaterTest, EveryFailureShowsTheErrorAndLeavesNoFile)
{
    const QByteArray package = packageBytes();
    QByteArray flipped = package;
    // Flips one bit after signing, so the `good` feed's signature no longer matches what is
    // served.
    flipped[1234] = static_cast<char>(flipped[1234] ^ 1);
    testing::TestSigningKey stranger;
    struct Case {
        const char* name;
        QByteArray feed;
        std::optional<FakeHttpReply> download;
        bool offered;
        const char* errorStart;
        // Offered cases go through the offer and an install reply. The rest fail at the feed,
        // before any offer.
        const char* orErrorStart = nullptr; // a cut body may end as an error or as a short body
    };
    const QByteArray signedByStranger = "<updates>" + releaseXml("2.0.0", package, -1, &stranger) + "</updates>";
    const QByteArray good = "<updates>" + releaseXml("2.0.0", package) + "</updates>";
    const QByteArray claimsMore = "<updates>" + releaseXml("2.0.0", package, package.size() + 10) + "</updates>";
    const QByteArray claimsLess = "<updates>" + releaseXml("2.0.0", package, package.size() - 10) + "</updates>";
    FakeHttpReply cut = FakeHttpReply::text(200, package);
    // The server stops partway through the body. For this 300000-byte package the test expects
    // either a 150000-byte short-body message or a download error.
    cut.cutBody = true;
    const Case kCases[] = {
        {"flipped byte", good, FakeHttpReply::text(200, flipped), true, FeedUpdater::kSignatureMismatchText},
        {"signed by another key", signedByStranger, FakeHttpReply::text(200, package), true,
         FeedUpdater::kSignatureMismatchText},
        {"short download", claimsMore, FakeHttpReply::text(200, package), true, "The download ended after"},
        {"cut download", good, cut, true, "The download ended after 150000 of 300000 bytes.",
         "The update couldn\u2019t be downloaded: "},
        {"long download", claimsLess, FakeHttpReply::text(200, package), true, "The download is larger"},
        {"package 404", good, FakeHttpReply::text(404, "gone"), true, "The update couldn\u2019t be downloaded: HTTP 404"},
        {"malformed XML", "<updates><release", std::nullopt, false, "The update feed isn\u2019t valid"},
        {"feed 404", {}, std::nullopt, false, "The update feed couldn\u2019t be read: HTTP 404"},
        {"feed over 1 MiB", QByteArray(FeedUpdater::kMaxFeedBytes + 1, ' '), std::nullopt, false,
         "The update feed couldn\u2019t be read"},
    };
    auto updater = started();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        m_driver.events.clear();
        // An empty feed in a case means "serve a 404"; it stands for no XML at all.
        if (c.feed.isEmpty())
            serve("/feed.xml", FakeHttpReply::text(404, "gone"));
        else
            serve("/feed.xml", FakeHttpReply::text(200, c.feed));
        // Cases without a download keep the previous package reply, which is never asked for
        // because no offer is made.
        if (c.download)
            serve("/tovi-2.0.0.deb", *c.download);
        updater->checkForUpdates();
        if (c.offered) {
            ASSERT_TRUE(waitFor("found 2.0.0"));
            m_driver.reply(UpdateChoice::install);
        }
        ASSERT_TRUE(waitFor("error")) << m_driver.events.join(", ").toStdString();
        EXPECT_TRUE(m_driver.lastError.startsWith(QString::fromUtf8(c.errorStart))
                    || (c.orErrorStart && m_driver.lastError.startsWith(QString::fromUtf8(c.orErrorStart))))
            << m_driver.lastError.toStdString();
        // Waits for background workers, so any partial file has been handled before the folder is
        // listed.
        updater->waitForWorkersForTesting();
        EXPECT_EQ(downloadedFiles(), QStringList());
        EXPECT_TRUE(m_desktop.openedFiles.isEmpty());
        // Acknowledging the error frees the updater for the next case.
        m_driver.acknowledge();
        EXPECT_TRUE(updater->canCheckForUpdates());
    }
}

TEST_F(FeedUpdaterTest, UnreachableFeedIsAnError)
{
    const QUrl closed = m_server.url("/feed.xml");
    // The server stops before the updater is made. start() still succeeds, and the failure shows
    // only when a check tries to read the feed.
    m_server.stop();
    auto updater = make({}, closed);
    ASSERT_FALSE(updater->start());
    updater->checkForUpdates();
    ASSERT_TRUE(waitFor("error"));
    EXPECT_TRUE(m_driver.lastError.startsWith(QStringLiteral("The update feed couldn\u2019t be read: ")));
}

TEST_F(FeedUpdaterTest, CancelMidDownloadLeavesNoFileAndNoError)
{
    const QByteArray package = packageBytes();
    serve("/feed.xml", FakeHttpReply::text(200, "<updates>" + releaseXml("2.0.0", package) + "</updates>"));
    FakeHttpReply streamed;
    // A streamed reply sends what is pushed and holds the connection open until finish(), so the
    // download can be caught partway.
    streamed.feed = std::make_shared<testing::FakeHttpStreamFeed>();
    streamed.feed->push(package.left(1000));
    serve("/tovi-2.0.0.deb", streamed);
    auto updater = started();
    updater->checkForUpdates();
    ASSERT_TRUE(waitFor("found 2.0.0"));
    m_driver.reply(UpdateChoice::install);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_driver.received > 0; }, kWaitMs));
    EXPECT_FALSE(updater->canCheckForUpdates());
    // While it runs, the download is written to a ".part" file next to its final name.
    EXPECT_EQ(downloadedFiles(), QStringList{"tovi-2.0.0.deb.part"});
    m_driver.cancel();
    // A snapshot of answers the client has delivered. Growth after the cancel shows the cancelled
    // download's late data went through the same client without an error or an extract step.
    const std::uint64_t delivered = m_http.deliveredForTesting();
    // The rest of the package arrives only after the cancel.
    streamed.feed->push(package.mid(1000));
    streamed.feed->finish();
    // A user check after the cancel: its answers come through the same client after anything
    // the cancelled download still had on its way.
    updater->checkForUpdates();
    // A second "found 2.0.0" shows the new check ran after the cancelled download's data.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_driver.events.count(QStringLiteral("found 2.0.0")) == 2; }, kWaitMs));
    EXPECT_GT(m_http.deliveredForTesting(), delivered);
    EXPECT_EQ(downloadedFiles(), QStringList());
    EXPECT_FALSE(m_driver.events.contains("error"));
    EXPECT_FALSE(m_driver.events.contains("extracting"));
    EXPECT_TRUE(updater->canCheckForUpdates());
}

TEST_F(FeedUpdaterTest, RefusingOpenerIsAnUpdaterError)
{
    const QByteArray package = packageBytes(1000);
    serveRelease("2.0.0", package);
    // The desktop opener will report failure, so the install reply after "ready" must end in an
    // error instead of "installed".
    m_desktop.succeeds = false;
    auto updater = started();
    updater->checkForUpdates();
    ASSERT_TRUE(waitFor("found 2.0.0"));
    m_driver.reply(UpdateChoice::install);
    ASSERT_TRUE(waitFor("ready"));
    m_driver.reply(UpdateChoice::install);
    ASSERT_TRUE(waitFor("error"));
    EXPECT_FALSE(m_driver.events.contains("installed"));
    EXPECT_TRUE(m_driver.lastError.startsWith(QStringLiteral("The update package couldn\u2019t be opened")));
}

} // namespace
} // namespace tovi::app
