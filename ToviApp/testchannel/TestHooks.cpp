#include "testchannel/TestHooks.hpp"

#include "testchannel/TestChannel.hpp"

#include <cstdio>

namespace tovi::app {

std::unique_ptr<QObject> startTestHooks(WindowRegistry& windows, AppNavigation& nav, std::function<void()> quit,
                                        const QString& folder)
{
    auto channel = std::make_unique<TestChannel>(windows, nav, std::move(quit));
    if (!channel->listen(folder))
        std::fprintf(stderr, "tovi: test channel: %s\n", qPrintable(channel->error()));
    return channel;
}

} // namespace tovi::app
