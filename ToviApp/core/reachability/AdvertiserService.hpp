#pragma once
// The local-network advertisement ("_tovi._tcp") as the start-up sequence and the quit see it.
// GUI thread.
#include <QString>

namespace tovi::app {

class AdvertiserService {
public:
    virtual ~AdvertiserService() = default;
    // Advertises (or advertises again with) the daemon's port, the public URL ("" when none yet),
    // the computer's name and the application version.
    virtual void start(int daemonPort, const QString& tunnelURL, const QString& host, const QString& version) = 0;
    // Withdraws the service at once; an advertiser that never started is skipped without error.
    virtual void stop() = 0;
};

} // namespace tovi::app
