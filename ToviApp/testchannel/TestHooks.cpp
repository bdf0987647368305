/*
 * Creates the test channel and asks it to listen in `folder`; on failure it logs the error and
 * still returns the channel, whose lifetime the caller's pointer decides.
 */
#include "testchannel/TestHooks.hpp"

#include "core/base/ToviLog.hpp"
#include "testchannel/TestChannel.hpp"

namespace tovi::app {

std::unique_ptr<QObject> startTestHooks(WindowRegistry& windows, AppNavigation& nav, std::function<void()> quit,
                                        const QString& folder)
{
    auto channel = std::make_unique<TestChannel>(windows, nav, std::move(quit));
    if (!channel->listen(folder))
        ToviLog::warn(QStringLiteral("tovi.boot"), QStringLiteral("test channel: ") + channel->error());
    return channel;
}

} // namespace tovi::app
