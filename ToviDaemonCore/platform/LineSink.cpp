/*
 * Keeps the installed receiver behind a mutex as a shared pointer. forward copies the pointer
 * under the lock and calls it after unlocking, so install can replace the receiver at any moment
 * while a call already running keeps the old one alive until it returns.
 */
#include "platform/LineSink.hpp"

#include <memory>
#include <mutex>

namespace tovi {

namespace {

struct LineSinkState {
    std::mutex mutex;
    std::shared_ptr<const LineSink::Receiver> receiver;
};

// Never destroyed: threads may write lines while the process exits.
LineSinkState& lineSinkState()
{
    static LineSinkState* state = new LineSinkState;
    return *state;
}

} // namespace

void LineSink::install(Receiver receiver)
{
    // An empty function is stored as nullptr, so forward skips the call.
    auto shared = receiver ? std::make_shared<const Receiver>(std::move(receiver)) : nullptr;
    LineSinkState& state = lineSinkState();
    std::lock_guard lock(state.mutex);
    state.receiver = std::move(shared);
}

void LineSink::forward(Level level, std::string_view line)
{
    std::shared_ptr<const Receiver> receiver;
    {
        LineSinkState& state = lineSinkState();
        std::lock_guard lock(state.mutex);
        receiver = state.receiver;
    }
    if (receiver)
        (*receiver)(level, line);
}

} // namespace tovi
