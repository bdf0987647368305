#include "core/base/AppEvents.hpp"

#include "store/NoteStore.hpp"
#include "platform/NotificationCenter.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <thread>

namespace tovi::app {
namespace {

TEST(AppEvents, NotesChangedFromAnotherThreadArrivesOnceOnTheGuiThread)
{
    NotificationCenter notifications;
    AppEvents events(notifications);
    QSignalSpy spy(&events, &AppEvents::notesChanged);
    Qt::HANDLE emittedOn = nullptr;
    QObject::connect(&events, &AppEvents::notesChanged, &events, [&] { emittedOn = QThread::currentThreadId(); });

    std::thread poster([&] { notifications.post(kNotesChangedNotification); });
    poster.join();
    EXPECT_EQ(spy.count(), 0); // queued, not emitted on the posting thread

    ASSERT_TRUE(spy.wait(2000));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(emittedOn, QThread::currentThreadId());
}

TEST(AppEvents, PostsFromTheGuiThreadEmitAtOnce)
{
    NotificationCenter notifications;
    AppEvents events(notifications);
    QSignalSpy reopen(&events, &AppEvents::reopen);
    QSignalSpy quickSend(&events, &AppEvents::quickSendOpenRequested);
    events.postReopen();
    events.postQuickSendOpenRequested();
    EXPECT_EQ(reopen.count(), 1);
    EXPECT_EQ(quickSend.count(), 1);
}

TEST(AppEvents, APostAfterDestructionIsDropped)
{
    NotificationCenter notifications;
    {
        AppEvents events(notifications);
        std::thread poster([&] { notifications.post(kNotesChangedNotification); });
        poster.join();
    }
    QCoreApplication::processEvents(); // the queued call finds nothing to emit on
    SUCCEED();
}

} // namespace
} // namespace tovi::app
