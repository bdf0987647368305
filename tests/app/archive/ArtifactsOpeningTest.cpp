// Open and reveal end to end through the Linux desktop port: opening reaches the desktop's opener
// (caught in place of xdg-open), revealing reaches a fake org.freedesktop.FileManager1 on a private
// bus; launchers, executables and scripts never reach the opener.
#include "core/archive/ArtifactsLibrary.hpp"
#include "support/Patience.hpp"

#include "app/archive/ArchiveFixture.hpp"
#include "core/archive/ArtifactSource.hpp"
#include "core/base/AppEvents.hpp"
#include "linux/DesktopPortLinux.hpp"
#include "support/app/FakeDBusService.hpp"

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QUrl>
#include <gtest/gtest.h>

namespace tovi::app {
namespace {

// Collects the file URLs handed to the desktop opener, standing in for launching an application.
class UrlCatcher final : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void catchUrl(const QUrl& url) { urls << url; }
};

TEST(ArtifactsOpening, OpenerAndFileManagerThroughTheLinuxPort)
{
    // A private session bus keeps the fake file manager off the user's real bus.
    testing::PrivateDBus bus;
    ASSERT_TRUE(bus.isValid());
    // Fakes the file manager service; the test later reads its recorded ShowItems calls.
    testing::FakeDBusService fileManager(bus.connect(), QStringLiteral("/org/freedesktop/FileManager1"),
                                         QStringLiteral("org.freedesktop.FileManager1"));
    ASSERT_TRUE(fileManager.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    UrlCatcher catcher;

    archivetest::ArchiveStores stores;
    archivetest::writeFixtureArchive(stores);
    StoreArtifactSource source(stores.artifacts, stores.notes);
    AppEvents events(stores.notifications);
    // The opener callback records each URL and returns true instead of starting a program.
    DesktopPortLinux desktop(bus.connect(), [&catcher](const QUrl& url) {
        catcher.catchUrl(url);
        return true;
    });
    QThreadPool pool;
    ArtifactsLibrary library(source, events, desktop, pool);
    // Waits for the first publish, which loads the fixture archive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !library.items().empty(); }, tovi::testing::kPatienceMs));
    // Returns a copy of the item with that id, or a default Item after recording a failure.
    auto item = [&](const QString& id) {
        for (const auto& it : library.items())
            if (it.id() == id)
                return it;
        ADD_FAILURE() << id.toStdString();
        return ArtifactsLibrary::Item{};
    };

    QSignalSpy finished(&library, &ArtifactsLibrary::actionFinished);
    library.open(item("r-old/shot-png"));
    ASSERT_TRUE(finished.wait(5000));
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_TRUE(catcher.urls[0].isLocalFile());
    // The URL given to the opener points at the same path the library reported in actionFinished.
    EXPECT_EQ(catcher.urls[0].toLocalFile(), finished.last().at(1).toString());

    // Reveal travels over D-Bus, so the test waits for the port's own requestFinished rather than
    // the library's signal.
    QSignalSpy shown(&desktop, &DesktopPortLinux::requestFinished);
    library.reveal(item("r-old/shot-png"));
    ASSERT_TRUE(shown.wait(5000));
    const auto calls = fileManager.calls(QStringLiteral("ShowItems"));
    ASSERT_EQ(calls.size(), 1);
    // The file manager received the path as the port's own file-URI encoding of it.
    EXPECT_EQ(calls[0].arguments.value(0).toStringList(), DesktopPortLinux::fileUris({finished.last().at(1).toString()}));

    for (const char* id : {"r-exec/app-desktop", "r-exec/tool", "r-exec/run-sh"}) {
        SCOPED_TRACE(id);
        library.open(item(QString::fromLatin1(id)));
        ASSERT_TRUE(finished.wait(5000));
        EXPECT_EQ(finished.last().at(0).value<ArtifactsLibrary::Outcome>(), ArtifactsLibrary::Outcome::refusedExecutable);
    }
    // The three refused opens added no URL to the single one from the first open.
    EXPECT_EQ(catcher.urls.size(), 1);
}

} // namespace
} // namespace tovi::app

#include "ArtifactsOpeningTest.moc"
