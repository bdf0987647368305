#pragma once
// Shared pieces of the application's benchmarks: ports that do nothing (no desktop, no hot key,
// no daemon) and the process's resident memory.
#include "core/ports/DesktopPort.hpp"
#include "core/ports/HotKeyPort.hpp"
#include "core/server/DaemonEndpoint.hpp"

#include <fstream>
#include <functional>
#include <optional>

#include <unistd.h>

namespace tovi::bench {

class NullDesktop final : public app::DesktopPort {
public:
    bool openUrl(const QUrl&) override { return true; }
    bool openFile(const QString&) override { return true; }
    void showItems(const QStringList&) override {}
    void showFolders(const QStringList&) override {}
};

class NoHotKey final : public app::HotKeyPort {
public:
    int registerHotKey(std::function<void()>) override { return kNoDisplay; }
    void unregisterHotKey() override {}
};

class NoDaemon final : public app::DaemonEndpointSource {
public:
    std::optional<app::DaemonEndpoint> daemonEndpoint() const override { return std::nullopt; }
};

// Resident memory of this process, in MiB.
inline double residentMiB()
{
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

} // namespace tovi::bench
