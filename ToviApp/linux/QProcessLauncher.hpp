#pragma once
// ProcessLauncher on QProcess. The child is started from the GUI thread (the thread whose end the
// parent-death signal follows) and, before it runs the program: asks for SIGTERM when this process
// dies, exits at once when this process is already gone, and marks every descriptor from 3 up
// close-on-exec, so it never holds one of ours (the daemon's listening socket above all).
#include "core/ports/ProcessLauncher.hpp"

#include <chrono>

namespace tovi::app {

class QProcessLauncher final : public ProcessLauncher {
public:
    // `terminateGrace`: how long a program asked to end may take before it is killed.
    explicit QProcessLauncher(std::chrono::milliseconds terminateGrace = std::chrono::seconds(3));
    tl::expected<std::unique_ptr<ChildProcess>, QString> launch(const QString& program, const QStringList& arguments,
                                                                ChildCallbacks callbacks) override;

private:
    const std::chrono::milliseconds m_terminateGrace;
};

} // namespace tovi::app
