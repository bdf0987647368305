#pragma once
// What the health monitor and the windows read of the server supervisor, without owning it.
#include <QString>

namespace tovi::app {

enum class ServerState { failed, stopped, starting, running };

struct ServerStatus {
    ServerState state = ServerState::stopped;
    QString failure;   // the error's text when failed
    int portInUse = 0; // failed because another program holds this port; 0 otherwise
    // Not started because the settings file cannot be read: why ("cannot read …: Permission
    // denied"); empty otherwise.
    QString unreadableSettings;
    friend bool operator==(const ServerStatus&, const ServerStatus&) = default;
};

class ServerStatusReader {
public:
    virtual ~ServerStatusReader() = default;
    virtual ServerStatus serverStatus() const = 0;
    // True from launch until the start-up task reaches the server start (started or not).
    virtual bool bootPending() const = 0;
    // The port the current server bound; 0 before a server has bound.
    virtual int runningPort() const = 0;
    // The Claude Code path the current server started with (it keeps it until it restarts); empty
    // before a start.
    virtual QString runningClaudeBin() const = 0;
};

} // namespace tovi::app
