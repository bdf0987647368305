#pragma once
// A ProcessLauncher whose children are driven by the test: each launch is recorded, and the test
// writes output, ends the process or answers its terminate() by hand.
#include "core/ports/ProcessLauncher.hpp"

#include <QPointer>

#include <memory>
#include <vector>

namespace tovi::app::testing {

class FakeProcessLauncher final : public ProcessLauncher {
public:
    struct Launch {
        QString program;
        QStringList arguments;
        ChildCallbacks callbacks;
        int terminateRequests = 0;
        bool alive = true;   // the ChildProcess has not been destroyed
        bool exited = false; // exit() was delivered
    };

    tl::expected<std::unique_ptr<ChildProcess>, QString> launch(const QString& program, const QStringList& arguments,
                                                                ChildCallbacks callbacks) override;

    // The next launch fails with this text.
    void failNextLaunch(QString error) { m_failNext = std::move(error); }

    std::size_t launchCount() const { return m_launches.size(); }
    Launch& launch(std::size_t index) { return *m_launches.at(index); }
    Launch& last() { return *m_launches.back(); }
    // Processes launched and neither exited nor destroyed.
    std::size_t running() const;

    // Drives the newest process (or one by index).
    void writeOutput(const QByteArray& bytes) { writeOutput(m_launches.size() - 1, bytes); }
    void writeError(const QByteArray& bytes) { writeError(m_launches.size() - 1, bytes); }
    void exit(int status) { exit(m_launches.size() - 1, status); }
    void writeOutput(std::size_t index, const QByteArray& bytes);
    void writeError(std::size_t index, const QByteArray& bytes);
    void exit(std::size_t index, int status);

private:
    class Child;
    std::vector<std::shared_ptr<Launch>> m_launches;
    std::optional<QString> m_failNext;
};

} // namespace tovi::app::testing
