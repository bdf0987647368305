#pragma once
// Launching the application built with the tests as a process of its own, sandboxed in a folder.
#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>

namespace tovi::app::testing {

// This process's environment with HOME and the XDG config, data and state folders in `home`, the
// real X server (not the offscreen platform) and no daemon token handed down from the caller.
QProcessEnvironment toviEnvironment(const std::filesystem::path& home);

// Starts `tovi` (the built one unless `program` names a copy) in `env`, output and errors merged;
// false when it has not started within 10 s.
bool startTovi(QProcess& process, const QProcessEnvironment& env, const QString& program = {});

} // namespace tovi::app::testing
