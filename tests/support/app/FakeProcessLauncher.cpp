/*
 * Each launch is kept as a shared Launch that the returned Child also holds, so destroying the
 * child flips alive to false while the record stays available for assertions. writeOutput,
 * writeError and exit deliver the stored callbacks only while the process is alive and not yet
 * exited.
 */
#include "support/app/FakeProcessLauncher.hpp"

namespace tovi::app::testing {

class FakeProcessLauncher::Child final : public ChildProcess {
public:
    explicit Child(std::shared_ptr<Launch> launch)
        : m_launch(std::move(launch))
    {
    }
    ~Child() override { m_launch->alive = false; }
    // Only counts the request; the test decides whether and when to deliver exit afterwards.
    void terminate() override { ++m_launch->terminateRequests; }

private:
    std::shared_ptr<Launch> m_launch;
};

tl::expected<std::unique_ptr<ChildProcess>, QString> FakeProcessLauncher::launch(const QString& program,
                                                                                 const QStringList& arguments,
                                                                                 ChildCallbacks callbacks)
{
    // A queued failure is used up by exactly one launch, which records nothing; the launches after
    // it succeed.
    if (m_failNext) {
        QString error = std::move(*m_failNext);
        m_failNext.reset();
        return tl::unexpected(std::move(error));
    }
    auto record = std::make_shared<Launch>();
    record->program = program;
    record->arguments = arguments;
    record->callbacks = std::move(callbacks);
    m_launches.push_back(record);
    return std::make_unique<Child>(record);
}

std::size_t FakeProcessLauncher::running() const
{
    std::size_t n = 0;
    for (const auto& launch : m_launches)
        n += launch->alive && !launch->exited ? 1 : 0;
    return n;
}

void FakeProcessLauncher::writeOutput(std::size_t index, const QByteArray& bytes)
{
    Launch& l = *m_launches.at(index);
    if (l.alive && !l.exited && l.callbacks.onOutput)
        l.callbacks.onOutput(bytes);
}

void FakeProcessLauncher::writeError(std::size_t index, const QByteArray& bytes)
{
    Launch& l = *m_launches.at(index);
    if (l.alive && !l.exited && l.callbacks.onError)
        l.callbacks.onError(bytes);
}

void FakeProcessLauncher::exit(std::size_t index, int status)
{
    std::shared_ptr<Launch> l = m_launches.at(index);
    if (!l->alive || l->exited)
        return;
    // Set before the callback runs, so a writeOutput or exit made from inside onExit is ignored.
    l->exited = true;
    // The callback may destroy the child (and with it nothing we still use: `l` is ours).
    ChildCallbacks callbacks = l->callbacks;
    if (callbacks.onExit)
        callbacks.onExit(status);
}

} // namespace tovi::app::testing
