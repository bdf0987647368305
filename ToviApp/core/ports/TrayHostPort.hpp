#pragma once
// Whether the desktop has a tray to put the icon in, and when a StatusNotifier host (the tray of
// most Linux desktops) appears after start: a panel restarted, a shell extension enabled later.
// Linux: linux/StatusNotifierHostWatcher. GUI thread.
#include <QObject>

namespace tovi::app {

class TrayHostPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A StatusNotifier host or an XEmbed tray is there now. May block for one D-Bus round trip.
    virtual bool available() = 0;

Q_SIGNALS:
    void hostAppeared();
};

} // namespace tovi::app
