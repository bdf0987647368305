#pragma once
// What the application takes from its process environment, read once where main() builds the
// application and handed to the parts that use a value: nothing below reads the environment
// itself. A plain value; any thread.
#include <QProcessEnvironment>
#include <QString>

#include <filesystem>
#include <optional>
#include <string>

namespace tovi::app {

struct AppEnvironment {
    // The rendezvous service's base: TOVI_RENDEZVOUS_BASE when set and not empty, else the build's
    // default.
    QString rendezvousBase;
    // The single-instance lock's and socket's folder: $XDG_RUNTIME_DIR when it is an absolute path,
    // else <temp>/tovi-<uid>.
    QString runtimeFolder;
    // Where update packages are downloaded: $XDG_CACHE_HOME/Tovi/updates when XDG_CACHE_HOME is an
    // absolute path, else $HOME/.cache/Tovi/updates.
    std::filesystem::path updateDownloadFolder;
    // The X screen DISPLAY names (":0.1" is screen 1); 0 when it names none or is unset.
    int x11Screen = 0;
    // The session says it is Wayland: WAYLAND_DISPLAY is set, or XDG_SESSION_TYPE is "wayland" (any case).
    bool waylandSession = false;
    // TOVI_ANIMATIONS_OFF is set to anything but "" or "0".
    bool animationsOff = false;
    // The user's home folder: $HOME when set and not empty, else the password entry's; no trailing slash.
    std::filesystem::path homeFolder;
    // $SHELL as set (nullopt when unset): the login shell asked for the PATH and for Claude Code.
    std::optional<std::string> shell;
    // The whole environment, for the programs started on the user's behalf (a terminal's PATH).
    QProcessEnvironment system;

    // The values above from the process's environment.
    static AppEnvironment fromProcess();
    // The values above from `environment`.
    static AppEnvironment from(const QProcessEnvironment& environment);
};

} // namespace tovi::app
