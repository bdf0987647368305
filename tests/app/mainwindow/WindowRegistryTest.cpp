/*
 * Tests for WindowRegistry. They cover its static table of window specs by id and the rule that it
 * builds one window per id from a registered factory and shows it again on later opens. They also
 * cover which ids are destroyed on close and which are only hidden, and the signals that tell a
 * user's close from the program's hide, including for a widget the registry only follows. The last
 * two tests check that opening restores a minimized window and that an id without a factory logs a
 * warning. Every registry is local to its test and every factory returns a plain QLabel, so any
 * title, size or state on the window comes from the registry.
 */
#include "widgets/mainwindow/WindowRegistry.hpp"

#include "core/base/ToviLog.hpp"
#include "support/TestEnvironment.hpp"

#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tovi::app {
namespace {

// spec is static and needs no registry instance. Only the main window has a default size; the
// others get an empty QSize, which means no size is set.
TEST(WindowRegistry, IdentifiersHaveTheirTitlesAndSizes)
{
    struct Case {
        const char* id;
        const char* title;
        QSize size;
    };
    const Case kCases[] = {
        {"main", "Tovi", QSize(1080, 700)},
        {"onboarding", "Welcome to Tovi", QSize()},
        {"settings", "Tovi Settings", QSize()},
        {"quick-send", "Quick Send", QSize()},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.id);
        const auto spec = WindowRegistry::spec(QString::fromLatin1(c.id));
        // An ASSERT inside the loop returns from the whole test, so a missing spec skips the cases
        // after it.
        ASSERT_TRUE(spec);
        EXPECT_EQ(spec->title, QString::fromLatin1(c.title));
        EXPECT_EQ(spec->defaultSize, c.size);
    }
    // Any id outside the four known ones yields an empty spec.
    EXPECT_FALSE(WindowRegistry::spec(QStringLiteral("other")));
}

TEST(WindowRegistry, OpensOneInstanceAndBringsItForwardAgain)
{
    WindowRegistry registry;
    int built = 0;
    // The lambda captures built by reference, so each factory call is counted here; the registry
    // lives no longer than the counter.
    registry.registerFactory(QStringLiteral("main"), [&] {
        ++built;
        return new QLabel(QStringLiteral("main window"));
    });
    // The spy counts every emission of opened, including opens that only bring an existing window
    // forward.
    QSignalSpy opened(&registry, &WindowRegistry::opened);
    registry.open(QStringLiteral("main"));
    QWidget* window = registry.window(QStringLiteral("main"));
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    // The QLabel was built without a title or size, so both come from the registry applying the
    // spec for "main".
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tovi"));
    EXPECT_EQ(window->size(), QSize(1080, 700));

    // For "main", a close only hides the window; the same object must come back on the next open.
    window->close(); // hidden, kept
    EXPECT_FALSE(window->isVisible());
    registry.open(QStringLiteral("main"));
    EXPECT_EQ(registry.window(QStringLiteral("main")), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(built, 1);
    // One build but two opened signals: the signal is sent on each open, not only when a window is
    // built.
    EXPECT_EQ(opened.count(), 2);
}

// Settings and onboarding windows are destroyed on close, so the next open calls the factory
// again; main and quick-send windows are only hidden and reused.
TEST(WindowRegistry, ClosingSettingsOrOnboardingDestroysThemTheOthersHide)
{
    struct Case {
        const char* id;
        bool rebuilt;
    };
    const Case kCases[] = {{"settings", true}, {"onboarding", true}, {"main", false}, {"quick-send", false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.id);
        const QString id = QString::fromLatin1(c.id);
        WindowRegistry registry;
        int built = 0;
        registry.registerFactory(id, [&] {
            ++built;
            // The label text carries the build count, so a rebuilt window differs from the first.
            return new QLabel(QStringLiteral("window %1").arg(built));
        });
        registry.open(id);
        // A QPointer turns null when the widget is deleted, so the test can check the deletion
        // without touching a dangling pointer.
        QPointer<QWidget> first = registry.window(id);
        ASSERT_TRUE(first);
        first->close();
        // The closed window is still pending deletion here. The registry must build a fresh one
        // rather than show the one about to be deleted.
        registry.open(id); // at once, before the closed one is gone
        EXPECT_EQ(built, c.rebuilt ? 2 : 1);
        EXPECT_EQ(registry.window(id) == first.data(), !c.rebuilt);
        EXPECT_TRUE(registry.window(id)->isVisible());
        // This runs the pending deferred deletions (deleteLater) now, without entering an event
        // loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(first.isNull(), c.rebuilt);
        // The new window must survive the old one's deletion, so the old window's destruction must
        // not clear the registry's entry for the id.
        ASSERT_TRUE(registry.window(id));
        EXPECT_TRUE(registry.window(id)->isVisible());
    }
}

// What the still-running notice hears: a close (the close button, Escape, the close key) is the
// user's, a plain hide the program's, for the registry's windows and for one it only follows.
TEST(WindowRegistry, ReportsShownClosedByTheUserAndHiddenByTheProgram)
{
    QStringList events; // outlives the registries, whose windows report their hiding as they go
    WindowRegistry registry;
    for (const char* id : {"main", "onboarding", "settings", "quick-send"})
        registry.registerFactory(QString::fromLatin1(id), [] { return new QLabel(QStringLiteral("window")); });
    // This label is not built by the registry; follow makes the registry report its show, hide and
    // close under the id "update".
    QLabel update(QStringLiteral("update"));
    QObject::connect(&registry, &WindowRegistry::windowShown, [&](const QString& id) { events << "shown " + id; });
    QObject::connect(&registry, &WindowRegistry::windowClosedByUser, [&](const QString& id) { events << "closed " + id; });
    QObject::connect(&registry, &WindowRegistry::windowHiddenByProgram,
                     [&](const QString& id) { events << "hidden " + id; });

    registry.open(QStringLiteral("onboarding"));
    registry.open(QStringLiteral("main"));
    // A close counts as the user's, so only "closed onboarding" is reported, never an extra
    // "hidden".
    registry.window(QStringLiteral("onboarding"))->close();
    registry.open(QStringLiteral("settings"));
    // A plain hide() counts as the program's and is reported as "hidden".
    registry.window(QStringLiteral("settings"))->hide();
    registry.open(QStringLiteral("quick-send"));
    registry.window(QStringLiteral("quick-send"))->close();
    // The label is not yet visible when followed, so nothing is reported until update.show().
    registry.follow(update, QStringLiteral("update"));
    update.show();
    update.hide();
    update.show();
    update.close();
    // Each open of a hidden window reports "shown". Each close reports exactly one "closed" and
    // each hide one "hidden", in call order.
    EXPECT_EQ(events, (QStringList{QStringLiteral("shown onboarding"), QStringLiteral("shown main"),
                                   QStringLiteral("closed onboarding"), QStringLiteral("shown settings"),
                                   QStringLiteral("hidden settings"), QStringLiteral("shown quick-send"),
                                   QStringLiteral("closed quick-send"), QStringLiteral("shown update"),
                                   QStringLiteral("hidden update"), QStringLiteral("shown update"),
                                   QStringLiteral("closed update")}));

    // A close the window refuses hides nothing; the program's hide after it is still the program's.
    class Refusing : public QLabel {
    public:
        using QLabel::QLabel;

    protected:
        // Ignoring the event makes close() return false and leaves the window visible.
        void closeEvent(QCloseEvent* event) override { event->ignore(); }
    };
    WindowRegistry refusingRegistry;
    refusingRegistry.registerFactory(QStringLiteral("quick-send"), [] { return new Refusing(QStringLiteral("refusing")); });
    QObject::connect(&refusingRegistry, &WindowRegistry::windowClosedByUser,
                     [&](const QString& id) { events << "closed " + id; });
    QObject::connect(&refusingRegistry, &WindowRegistry::windowHiddenByProgram,
                     [&](const QString& id) { events << "hidden " + id; });
    refusingRegistry.open(QStringLiteral("quick-send"));
    QWidget* refusing = refusingRegistry.window(QStringLiteral("quick-send"));
    // This drops everything recorded by the first registry, so only the refusing window's reports
    // remain.
    events.clear();
    EXPECT_FALSE(refusing->close());
    EXPECT_TRUE(refusing->isVisible());
    // Any queued reaction to the refused close runs here, before the hide, so a late "closed"
    // would show up in events.
    QCoreApplication::processEvents();
    refusing->hide();
    // The refused close reports nothing, and the later hide is still reported as the program's.
    EXPECT_EQ(events, (QStringList{QStringLiteral("hidden quick-send")}));
}

TEST(WindowRegistry, OpeningAMinimizedWindowRestoresIt)
{
    struct Case {
        const char* name;
        Qt::WindowStates before; // minimized from this state
    };
    const Case kCases[] = {{"normal", Qt::WindowNoState}, {"maximized", Qt::WindowMaximized}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        WindowRegistry registry;
        registry.registerFactory(QStringLiteral("main"), [] { return new QLabel(QStringLiteral("main window")); });
        registry.open(QStringLiteral("main"));
        QWidget* window = registry.window(QStringLiteral("main"));
        ASSERT_TRUE(window);
        // The minimized flag is ORed onto the prior state, so a maximized window is minimized
        // while keeping its maximized flag.
        window->setWindowState(c.before | Qt::WindowMinimized);
        ASSERT_TRUE(window->isMinimized());

        registry.open(QStringLiteral("main")); // a second launch, the tray, "Open Tovi"
        EXPECT_FALSE(window->isMinimized());
        // WindowActive is masked off because activation is up to the platform. Only the restored
        // state from before minimizing must match.
        EXPECT_EQ(window->windowState() & ~Qt::WindowActive, c.before);
        EXPECT_TRUE(window->isVisible());
    }
}

TEST(WindowRegistry, IdentifierWithoutAFactoryLogsAWarning)
{
    tovi::testing::TempDir dir;
    // Log output goes into the temporary folder; the empty path at the end undoes this before the
    // folder is removed.
    ToviLog::setFolderForTesting(dir / "log");
    WindowRegistry registry;
    registry.open(QStringLiteral("settings"));
    // With no factory for the id, open builds nothing and the registry holds no window for it.
    EXPECT_EQ(registry.window(QStringLiteral("settings")), nullptr);
    // Flushing writes buffered log lines to the file before it is read.
    ASSERT_TRUE(ToviLog::flush());
    ToviLog::setFolderForTesting({});
    const std::string log = tovi::testing::readFile(dir / "log" / "tovi.log");
    // The match includes the padded level, the category and the quoted id, so a change to the log
    // layout fails here.
    EXPECT_NE(log.find("WARN   tovi.windows  no window to open for \"settings\""), std::string::npos) << log;
}

} // namespace
} // namespace tovi::app
