/*
 * Tests the Linux desktop port over a private D-Bus with a fake org.freedesktop.FileManager1
 * service and an injectable opener. Showing items or folders goes to the file manager. When it is
 * absent or answers with an error, the port falls back to opening folders through the opener, and
 * requestFinished reports false. URLs and files always go through the opener. The default opener
 * runs an xdg-open program; a failure to start or a failing exit arrives later as openFailed with
 * a readable reason. That program's process must inherit only the standard descriptors.
 */
#include "linux/DesktopPortLinux.hpp"

#include "support/app/FakeDBusService.hpp"
#include "support/app/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <unistd.h>

namespace tovi::app {
namespace {

using testing::FakeDBusService;
using testing::PrivateDBus;

// Sets PATH for the scope's lifetime, with a folder of the test's first: its "xdg-open" is the
// one the port starts.
class PathScope {
public:
    // The old value comes back even when an assertion ends the test inside the scope, since the
    // destructor runs on that return too.
    explicit PathScope(const QByteArray& path)
        : m_saved(qgetenv("PATH"))
    {
        qputenv("PATH", path);
    }
    ~PathScope() { qputenv("PATH", m_saved); }

private:
    const QByteArray m_saved;
};

// A failed assertion here ends only this helper, not the calling test, which then goes on without
// a usable script.
void writeScript(const QString& path, const QByteArray& text)
{
    QFile script(path);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(text);
    script.close();
    // Owner read and execute only: the shell has to read the script in order to run it.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
}

class DesktopPortLinuxTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_bus.isValid()); }
    // Records every URL and reports success, so tests see what the port would open without
    // starting anything.
    DesktopPortLinux::Opener recorder()
    {
        return [this](const QUrl& url) {
            m_opened << url;
            return true;
        };
    }
    std::unique_ptr<FakeDBusService> startFileManager()
    {
        // Made fresh per test on the private bus; tests that never call this cover the case where
        // no file manager owns the name.
        auto service = std::make_unique<FakeDBusService>(m_bus.connect(), QStringLiteral("/org/freedesktop/FileManager1"),
                                                         QStringLiteral("org.freedesktop.FileManager1"));
        EXPECT_TRUE(service->registerService(QStringLiteral("org.freedesktop.FileManager1")));
        return service;
    }
    PrivateDBus m_bus;
    QList<QUrl> m_opened;
};

TEST_F(DesktopPortLinuxTest, ShowItemsSendsPercentEncodedFileUris)
{
    auto fileManager = startFileManager();
    DesktopPortLinux port(m_bus.connect(), recorder());
    QSignalSpy finished(&port, &DesktopPortLinux::requestFinished);
    // The paths hold a space, non-ASCII letters, '#', '%' and a '..' segment, to check encoding
    // and normalisation of the file URIs.
    port.showItems({QStringLiteral("/tmp/a b/Ünï #1.txt"), QStringLiteral("/tmp/x/../y%.txt")});
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_TRUE(finished.first().first().toBool());
    const auto calls = fileManager->calls(QStringLiteral("ShowItems"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].arguments.value(0).toStringList(),
              (QStringList{QStringLiteral("file:///tmp/a%20b/%C3%9Cn%C3%AF%20%231.txt"),
                           QStringLiteral("file:///tmp/y%25.txt")}));
    // The second argument, the startup id, is sent empty.
    EXPECT_EQ(calls[0].arguments.value(1).toString(), QString());
    // Nothing goes through the opener when the file manager answers.
    EXPECT_TRUE(m_opened.isEmpty());
}

TEST_F(DesktopPortLinuxTest, ShowFoldersGoesToTheFileManager)
{
    auto fileManager = startFileManager();
    DesktopPortLinux port(m_bus.connect(), recorder());
    QSignalSpy finished(&port, &DesktopPortLinux::requestFinished);
    port.showFolders({QStringLiteral("/srv/logs")});
    ASSERT_TRUE(finished.wait(5000));
    ASSERT_EQ(fileManager->calls(QStringLiteral("ShowFolders")).size(), 1);
    EXPECT_EQ(fileManager->calls(QStringLiteral("ShowFolders"))[0].arguments.value(0).toStringList(),
              QStringList{QStringLiteral("file:///srv/logs")});
    EXPECT_TRUE(m_opened.isEmpty());
}

TEST_F(DesktopPortLinuxTest, WithoutAFileManagerTheOpenerOpensTheFolder)
{
    DesktopPortLinux port(m_bus.connect(), recorder());
    QSignalSpy finished(&port, &DesktopPortLinux::requestFinished);
    port.showItems({QStringLiteral("/tmp/a b/file.txt"), QStringLiteral("/other/f")});
    ASSERT_TRUE(finished.wait(5000));
    // False reports that the fallback was taken.
    EXPECT_FALSE(finished.first().first().toBool());
    // Only the first item's parent folder is opened; the second item, in another folder, is not.
    EXPECT_EQ(m_opened, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/a b"))});

    m_opened.clear();
    // Folders are opened as they are, one opener call each, in the order given.
    port.showFolders({QStringLiteral("/one"), QStringLiteral("/two")});
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(m_opened,
              (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/one")), QUrl::fromLocalFile(QStringLiteral("/two"))}));
}

TEST_F(DesktopPortLinuxTest, AFailingFileManagerFallsBackToo)
{
    auto fileManager = startFileManager();
    // An error reply counts like an absent service: the parent of /tmp/f, which is /tmp, is
    // opened.
    fileManager->setError(QStringLiteral("ShowItems"), QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                          QStringLiteral("no"));
    DesktopPortLinux port(m_bus.connect(), recorder());
    QSignalSpy finished(&port, &DesktopPortLinux::requestFinished);
    port.showItems({QStringLiteral("/tmp/f")});
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(m_opened, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp"))});
}

TEST_F(DesktopPortLinuxTest, OpensUrlsAndFilesThroughTheOpener)
{
    DesktopPortLinux port(m_bus.connect(), recorder());
    EXPECT_TRUE(port.openUrl(QUrl(QStringLiteral("https://example.com/a?b=1"))));
    EXPECT_TRUE(port.openFile(QStringLiteral("/tmp/r.pdf")));
    // A relative URL and an empty path are refused before the opener, as m_opened below confirms.
    EXPECT_FALSE(port.openUrl(QUrl(QStringLiteral("relative/path"))));
    EXPECT_FALSE(port.openFile(QString()));
    EXPECT_EQ(m_opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.com/a?b=1")),
                                     QUrl::fromLocalFile(QStringLiteral("/tmp/r.pdf"))}));
}

TEST_F(DesktopPortLinuxTest, AnOpenThatDoesNotHappenIsReportedWithItsReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // xdg-open's own status when nothing handles the file.
    const QString noHandler = dir.filePath(QStringLiteral("xdg-open"));
    {
        QFile script(noHandler);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The port turns this exit status into its own message rather than passing the stderr line
        // on.
        script.write("#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    }
    ASSERT_TRUE(QFile::setPermissions(noHandler, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    DesktopPortLinux port(m_bus.connect());
    QSignalSpy failed(&port, &DesktopPortLinux::openFailed);
    port.openThrough(noHandler);
    EXPECT_TRUE(port.openFile(QStringLiteral("/tmp/report.xyz"))); // handed over; the answer comes later
    ASSERT_TRUE(failed.wait(10000));
    EXPECT_EQ(failed[0][0].toUrl(), QUrl::fromLocalFile(QStringLiteral("/tmp/report.xyz")));
    EXPECT_EQ(failed[0][1].toString(), QStringLiteral("no application is set up for this kind of file"));

    // No opener program at all.
    port.openThrough(dir.filePath(QStringLiteral("none/xdg-open")));
    port.openUrl(QUrl(QStringLiteral("https://example.com/")));
    ASSERT_TRUE(failed.wait(10000));
    EXPECT_EQ(failed[1][0].toUrl(), QUrl(QStringLiteral("https://example.com/")));
    // A missing program gives a reason prefixed with "xdg-open: ".
    EXPECT_TRUE(failed[1][1].toString().startsWith(QStringLiteral("xdg-open: "))) << failed[1][1].toString().toStdString();

    // An opener that succeeds reports nothing; one that cannot start reports at once.
    port.openThrough(QStringLiteral("/bin/true"));
    port.openFile(QStringLiteral("/tmp/fine.pdf"));
    // An opener returning false fails at once: openFile returns false and openFailed has been
    // emitted by the time it returns.
    DesktopPortLinux refusing(m_bus.connect(), [](const QUrl&) { return false; });
    QSignalSpy refused(&refusing, &DesktopPortLinux::openFailed);
    EXPECT_FALSE(refusing.openFile(QStringLiteral("/tmp/a.pdf")));
    ASSERT_EQ(refused.count(), 1);
    EXPECT_EQ(refused[0][1].toString(), QStringLiteral("the desktop's opener could not be started"));
    // Waits until every QProcess the port started has exited, so any report from /bin/true would
    // be queued.
    ASSERT_TRUE(testing::waitUntil([&] {
        const auto processes = port.findChildren<QProcess*>();
        return std::all_of(processes.begin(), processes.end(),
                           [](QProcess* p) { return p->state() == QProcess::NotRunning; });
    }));
    QCoreApplication::processEvents(); // a report of /bin/true's exit would be queued by now
    // Still two reports: the /bin/true run exited 0 and added none.
    EXPECT_EQ(failed.count(), 2);
}

TEST_F(DesktopPortLinuxTest, TheOpenerOnPathHoldsNoneOfOurDescriptors)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Lists the shell's own descriptors (through a child, so the listing adds none to them), then
    // stays as a browser would until the test lets it go.
    writeScript(dir.filePath(QStringLiteral("xdg-open")), "#!/bin/sh\n"
                                                          "folder=$(dirname \"$0\")\n"
                                                          "ls -l /proc/$$/fd > \"$folder/fds.part\"\n"
                                                          "mv \"$folder/fds.part\" \"$folder/fds\"\n"
                                                          "while [ ! -e \"$folder/release\" ]; do sleep 0.05; done\n");
    // Stand for descriptors opened without close-on-exec (by a library, or the daemon's sockets
    // as they were): the opener must get none of them.
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    // A listening socket and both pipe ends stay open across the open call, none of them
    // close-on-exec.
    ASSERT_GE(socket, 0);
    ASSERT_EQ(::listen(socket, 1), 0);
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);

    {
        // The test folder comes first, so its xdg-open wins over the system's.
        PathScope path(QFile::encodeName(dir.path()) + ':' + qgetenv("PATH"));
        DesktopPortLinux port(m_bus.connect()); // the production opener: xdg-open on PATH
        QSignalSpy spy(&port, &DesktopPortLinux::openFailed);
        ASSERT_TRUE(port.openFile(dir.filePath(QStringLiteral("report.pdf"))));
        // The listing takes its final name only through mv, so once it exists it is complete.
        ASSERT_TRUE(testing::waitUntil([&] { return QFile::exists(dir.filePath(QStringLiteral("fds"))); }));
        QFile release(dir.filePath(QStringLiteral("release")));
        ASSERT_TRUE(release.open(QIODevice::WriteOnly));
        ASSERT_TRUE(testing::waitUntil([&] {
            const auto processes = port.findChildren<QProcess*>();
            return std::all_of(processes.begin(), processes.end(),
                               [](QProcess* p) { return p->state() == QProcess::NotRunning; });
        }));
        EXPECT_EQ(spy.count(), 0); // the stand-in exits 0: opened
    }
    ::close(socket);
    ::close(pipe[0]);
    ::close(pipe[1]);

    QFile listing(dir.filePath(QStringLiteral("fds")));
    ASSERT_TRUE(listing.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(listing.readAll());
    int standard = 0;
    // Each ls -l entry ends "N -> target"; the descriptor number is the last word before the
    // arrow.
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.contains(QLatin1String(" -> ")))
            continue; // "total 0"
        SCOPED_TRACE(line.toStdString());
        const QString fd = line.section(QLatin1String(" -> "), 0, 0).section(QLatin1Char(' '), -1);
        const QString target = line.section(QLatin1String(" -> "), 1);
        if (fd == QLatin1String("0") || fd == QLatin1String("1") || fd == QLatin1String("2")) {
            ++standard;
            continue;
        }
        // Beyond 0-2 only what the shell opens itself (its script).
        EXPECT_FALSE(target.startsWith(QLatin1String("socket:")));
        EXPECT_FALSE(target.startsWith(QLatin1String("pipe:")));
        EXPECT_FALSE(target.startsWith(QLatin1String("anon_inode:")));
        // Any other descriptor must be /dev/null or a file in the test folder, compared
        // canonically because /proc shows resolved paths.
        EXPECT_TRUE(target == QLatin1String("/dev/null") || target.startsWith(QDir(dir.path()).canonicalPath()));
    }
    // Exactly descriptors 0, 1 and 2 must be there.
    EXPECT_EQ(standard, 3) << text.toStdString();
}

TEST_F(DesktopPortLinuxTest, AnOpenerThatCannotStartIsReportedAsSuch)
{
    // Not on PATH at all, and found but failing to execute (the start report comes back from the
    // child itself through QProcess's own pipe, which must survive the descriptors' marking).
    struct Case {
        const char* name;
        QByteArray script; // empty: no xdg-open on PATH
    };
    // Both cases must produce openFailed as a start failure, not an exit status, so the message
    // must not mention "exited".
    const Case kCases[] = {
        {"missing", {}},
        {"no interpreter", "#!/nonexistent/interpreter\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        if (!c.script.isEmpty())
            writeScript(dir.filePath(QStringLiteral("xdg-open")), c.script);
        PathScope path(QFile::encodeName(dir.path())); // alone: the system's xdg-open is not found
        DesktopPortLinux port(m_bus.connect());
        QSignalSpy failed(&port, &DesktopPortLinux::openFailed);
        // openFile still returns true: the start failure only becomes known asynchronously.
        EXPECT_TRUE(port.openFile(QStringLiteral("/tmp/report.pdf")));
        ASSERT_TRUE(failed.wait(10000));
        const QString error = failed[0][1].toString();
        EXPECT_TRUE(error.startsWith(QStringLiteral("xdg-open: "))) << error.toStdString();
        EXPECT_FALSE(error.contains(QStringLiteral("exited"))) << error.toStdString();
    }
}

} // namespace
} // namespace tovi::app
