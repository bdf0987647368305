// The real update driver with the real window over the signed feed updater on a loopback feed
// signed by a key made for the test: what the window shows at each step of a check, download and
// installation, and what its buttons hand back.
#include "app/updates/TestSigningKey.hpp"
#include "core/base/HttpClient.hpp"
#include "core/updates/ToviUserDriver.hpp"
#include "linux/FeedUpdater.hpp"
#include "platform/UserDefaults.hpp"
#include "support/Patience.hpp"
#include "support/TestEnvironment.hpp"
#include "support/app/FakeClock.hpp"
#include "support/app/FakeDesktopPort.hpp"
#include "support/app/FakeHttpServer.hpp"
#include "support/app/ReplyTable.hpp"
#include "support/app/Screenshot.hpp"
#include "widgets/style/HoverControl.hpp"
#include "widgets/style/ThemedLabel.hpp"
#include "widgets/updates/ReleaseNotesWeb.hpp"
#include "widgets/updates/UpdateWindowController.hpp"
#include "widgets/updates/UpdateWindowView.hpp"

#include <QTest>
#include <gtest/gtest.h>

namespace tovi::app {
namespace {

using testing::FakeHttpReply;
using testing::FakeHttpRequest;
using testing::packageBytes;

constexpr int kWaitMs = tovi::testing::kPatienceMs;

// Fixture wiring the real driver, window controller and FeedUpdater to a FakeHttpServer serving a
// feed signed with a TestSigningKey. A fake clock, a fake desktop port and a defaults file in a
// temporary folder complete it.
class UpdateWindowFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Requests are answered from m_replies by path, so serve() can fill in replies after the
        // updater has started.
        m_server.setHandler(m_replies.handler());
        FeedUpdaterOptions options;
        options.publicKey = m_key.publicKeyBase64();
        options.feedUrl = m_server.url("/feed.xml");
        options.appVersion = "1.0.0";
        options.downloadFolder = m_dir / "updates";
        m_updater = std::make_unique<FeedUpdater>(options, m_driver, m_http, m_desktop, m_defaults, m_clock);
        // start() gives no value on success.
        ASSERT_EQ(m_updater->start(), std::nullopt);
    }

    void serve(const QString& path, FakeHttpReply reply) { m_replies.serve(path, std::move(reply)); }
    // A release of `package` whose signature is over `signedBytes` (the package unless tampered).
    void serveRelease(const QByteArray& package, const QByteArray& signedBytes)
    {
        // The signature covers signedBytes while length counts the package, so altered bytes give
        // a release whose download will not verify. The notes address goes in through the
        // two-string arg overload as %3's partner %4.
        const QByteArray release =
            QStringLiteral(
                R"(<release version="2.0.0" url="%1" length="%2" signature="%3"><notes-url>%4</notes-url></release>)")
                .arg(m_server.url("/tovi-2.0.0.deb").toString())
                .arg(package.size())
                .arg(m_key.signBase64(signedBytes), m_server.url("/notes.html").toString())
                .toUtf8();
        serve("/feed.xml", FakeHttpReply::text(200, "<updates>" + release + "</updates>"));
        serve("/tovi-2.0.0.deb", FakeHttpReply::text(200, package));
        serve("/notes.html", FakeHttpReply::text(200, "<h2>Tovi 2.0</h2><p>Faster usage figures.</p>"));
    }

    UpdateWindowView* window()
    {
        // Without a window from the driver there is nothing to inspect; otherwise the port is the
        // controller the factory made.
        return m_driver.hasWindow() ? static_cast<UpdateWindowController*>(windowPort())->window() : nullptr;
    }
    UpdateWindowPort* windowPort() { return m_port; }
    bool waitForTitle(const QString& title)
    {
        // Polls until the window exists and its title reads title, or kWaitMs passes.
        return QTest::qWaitFor(
            [&] { return window() && window()->titleLabel() && window()->titleLabel()->text() == title; }, kWaitMs);
    }
    HoverControl* button(int index) { return window()->buttons().at(index); }
    void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }
    int packageRequests()
    {
        int count = 0;
        for (const FakeHttpRequest& request : m_server.requests())
            count += request.path() == "/tovi-2.0.0.deb";
        return count;
    }

    // Declared first, so it outlives the defaults file and the download folder inside it.
    tovi::testing::TempDir m_dir;
    tovi::UserDefaults m_defaults{m_dir / "defaults.json"};
    testing::TestSigningKey m_key;
    testing::ReplyTable m_replies; // before the server: its threads answer from the table until it stops
    testing::FakeHttpServer m_server;
    testing::FakeDesktopPort m_desktop;
    testing::FakeClock m_clock;
    HttpClient m_http;
    UpdateWindowPort* m_port = nullptr;
    // The factory records the port it builds so windowPort() can reach it; the own version matches
    // options.appVersion.
    ToviUserDriver m_driver{[this](UpdateViewModel& model) {
                                auto port = UpdateWindowController::factory(m_desktop)(model);
                                m_port = port.get();
                                return port;
                            },
                            "1.0.0"};
    std::unique_ptr<FeedUpdater> m_updater;
};

TEST_F(UpdateWindowFlowTest, UserCheckDownloadsOnceAndInstallsThroughTheOpener)
{
    const QByteArray package = packageBytes();
    serveRelease(package, package);
    m_updater->checkForUpdates();
    // A user-started check shows the window at once, before the feed has answered.
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(window()->isVisible());
    ASSERT_TRUE(waitForTitle("Update available"));
    EXPECT_EQ(window()->textLabel()->text(), "Version 2.0.0 is ready. You’re on 1.0.0.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window()->notesWeb() != nullptr; }, kWaitMs));
    EXPECT_TRUE(window()->notesWeb()->toPlainText().contains("Faster usage figures."));
    // The notes arrive after the page was first fitted: the window grows to hold them, above the buttons.
    EXPECT_EQ(window()->height(), window()->neededHeight());
    EXPECT_GT(window()->neededHeight(), UpdateWindowView::kMinimumHeight);
    const QWidget* notesFrame = window()->notesWeb()->parentWidget();
    EXPECT_LE(notesFrame->mapTo(window(), QPoint(0, notesFrame->height())).y(),
              button(0)->mapTo(window(), QPoint(0, 0)).y());
    testing::saveScreenshot(*window(), "updatewindow", "flow-available");

    HoverControl* install = button(0);
    click(install);
    // A second click before the download ends must not start another; packageRequests() stays at
    // 1.
    click(install); // a double click starts one download
    ASSERT_TRUE(waitForTitle("Update ready"));
    EXPECT_EQ(packageRequests(), 1);
    // Both counts end at the package size: expected from the feed's length and received from the
    // bytes fetched.
    EXPECT_EQ(m_driver.model().bytesReceived(), std::uint64_t(package.size()));
    EXPECT_EQ(m_driver.model().expectedBytes(), std::uint64_t(package.size()));
    EXPECT_EQ(window()->textLabel()->text(), "Tovi will relaunch to finish the update.");

    click(button(0)); // "Install & Relaunch"
    // Installing hands the downloaded package file to the desktop opener, and then the window
    // hides.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_desktop.openedFiles.isEmpty(); }, kWaitMs));
    EXPECT_TRUE(m_desktop.openedFiles.front().endsWith("tovi-2.0.0.deb"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window()->isVisible(); }, kWaitMs));
}

TEST_F(UpdateWindowFlowTest, BackgroundCheckWaitsForThePill)
{
    const QByteArray package = packageBytes();
    serveRelease(package, package);
    m_updater->checkForUpdatesInBackground();
    // A background check only marks the update pending; any window stays hidden until
    // presentIfPending() is called.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_driver.hasPendingUpdate(); }, kWaitMs));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window() == nullptr || !window()->isVisible());
    m_driver.presentIfPending();
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(window()->titleLabel()->text(), "Update available");
}

TEST_F(UpdateWindowFlowTest, TamperedDownloadFailsAndInstallsNothing)
{
    const QByteArray package = packageBytes();
    QByteArray other = package;
    // Flips one bit at offset 1000, so the package must be longer than 1000 bytes. The signature
    // is made over the altered copy while the server sends the original.
    other[1000] = char(other[1000] ^ 1);
    serveRelease(package, other);
    m_updater->checkForUpdates();
    ASSERT_TRUE(waitForTitle("Update available"));
    click(button(0));
    ASSERT_TRUE(waitForTitle("Update failed"));
    EXPECT_EQ(window()->textLabel()->text(), "The update’s signature doesn’t match. Nothing was installed.");
    // A failed verification leaves the opener untouched.
    EXPECT_TRUE(m_desktop.openedFiles.isEmpty());
    testing::saveScreenshot(*window(), "updatewindow", "flow-failed");
    click(button(0)); // "Close"
    EXPECT_FALSE(window()->isVisible());
}

} // namespace
} // namespace tovi::app
