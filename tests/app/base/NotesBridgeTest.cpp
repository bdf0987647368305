/*
 * Checks that a note recorded on a plain std::thread, which has no Qt event loop, reaches
 * AppEvents as exactly one notesChanged signal on the test thread.
 */
#include "core/base/AppEvents.hpp"

#include "store/NoteStore.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <thread>

namespace tovi::app {
namespace {

TEST(NotesBridge, ANoteRecordedOnAPlainThreadGivesOneNotesChanged)
{
    tovi::testing::TempDir dir;
    NotificationCenter notifications;
    NoteStore store(notifications, dir / "notes");
    AppEvents events(notifications);
    QSignalSpy spy(&events, &AppEvents::notesChanged);

    bool recorded = false;
    std::thread recorder([&] {
        NoteRun run;
        run.id = "run-1";
        run.prompt = "fix the build";
        run.response = "done";
        recorded = store.recordRun("note-1", "Build", run).has_value();
    });
    recorder.join();
    ASSERT_TRUE(recorded);
    // wait runs the event loop until the first signal or 5 seconds. The extra processEvents lets
    // any queued duplicate arrive before the count is checked.
    ASSERT_TRUE(spy.wait(5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(store.listNotes().size(), 1u);
}

} // namespace
} // namespace tovi::app
