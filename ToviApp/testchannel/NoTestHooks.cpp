// The product's test hooks: none (linked into `tovi`; `tovi-test` links TestHooks.cpp instead).
#include "testchannel/TestHooks.hpp"

namespace tovi::app {

std::unique_ptr<QObject> startTestHooks(WindowRegistry&, AppNavigation&, std::function<void()>, const QString&)
{
    return nullptr;
}

} // namespace tovi::app
