#pragma once
// Starting Tovi at login through the desktop's autostart folder: enable() writes
// <autostart>/tovi.desktop naming `tovi` by its absolute path (see loginExecutable()), disable()
// deletes it.
// The status mirrors the file: enabled; notRegistered (no file, Hidden=true or
// X-GNOME-Autostart-enabled=false); notFound (the program it names is gone). requiresApproval
// never occurs here. GUI thread; the file work is small and synchronous.
#include <QObject>
#include <QString>

#include <optional>

namespace tovi::app {

enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };

class LaunchAtLogin : public QObject {
    Q_OBJECT
public:
    // `autostartFolder`: $XDG_CONFIG_HOME/autostart; `executable`: the running program's path.
    LaunchAtLogin(QString autostartFolder, QString executable, QObject* parent = nullptr);

    // Not registered until the first refresh, enable or disable.
    LoginItemStatus status() const { return m_status; }
    // Each returns the system's error text on failure; either way the status is refreshed.
    std::optional<QString> enable();
    std::optional<QString> disable();
    void refresh();

    QString entryPath() const;
    // The whole desktop entry for `executable`.
    static QString desktopEntry(const QString& executable);
    // A program path as one Exec argument: quoted, with the characters the Desktop Entry rules
    // reserve inside quotes escaped, then escaped again as a string value.
    static QString execArgument(const QString& path);
    // The program of an Exec value (its first argument, unquoted); empty when it cannot be read.
    static QString programOfExec(const QString& exec);

    // $XDG_CONFIG_HOME/autostart (default ~/.config/autostart).
    static QString defaultAutostartFolder();
    // The program the entry names: `installedExecutable` (the installed prefix's bin/tovi, as the
    // install spells it) when the running program is that file, so the entry survives an upgrade
    // and a prefix reached through a link; otherwise (a build folder, another prefix, an empty
    // `installedExecutable`) the running program's own path.
    static QString loginExecutable(const QString& runningExecutable, const QString& installedExecutable);

Q_SIGNALS:
    void statusChanged();

private:
    void setStatus(LoginItemStatus status);

    const QString m_folder;
    const QString m_executable;
    LoginItemStatus m_status = LoginItemStatus::notRegistered;
};

} // namespace tovi::app
