#include "core/base/AppEvents.hpp"

#include "platform/NotificationCenter.hpp"
#include "store/NoteStore.hpp"
#include "support/Patience.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>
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
    auto doomed = std::make_unique<AppEvents>(notifications);
    // Observes after `doomed`: the center calls it second, so its queued emit comes second.
    AppEvents witness(notifications);
    QSignalSpy witnessed(&witness, &AppEvents::notesChanged);

    // Queued for `doomed` while it lives, delivered once it is gone.
    std::thread poster([&] { notifications.post(kNotesChangedNotification); });
    poster.join();
    doomed.reset();
    // The queued calls run in order: once the witness has its signal, the one for `doomed` has run
    // and found nothing to emit on (emitting on the freed object stops the sanitizer build here).
    ASSERT_TRUE(witnessed.wait(tovi::testing::kPatienceMs));
    EXPECT_EQ(witnessed.count(), 1);

    // Posted after the destruction: the observer went with the object, only the witness hears it.
    std::thread late([&] { notifications.post(kNotesChangedNotification); });
    late.join();
    ASSERT_TRUE(witnessed.wait(tovi::testing::kPatienceMs));
    EXPECT_EQ(witnessed.count(), 2);
}

} // namespace
} // namespace tovi::app
