#pragma once
// Announces a DNS-SD service on the local network (Linux: Avahi, see linux/AvahiMdnsPort). GUI
// thread: announce() and every state report run there.
#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace tovi::app {

struct MdnsService {
    QString name;   // instance name, at most 63 bytes of UTF-8
    QString type;   // "_tovi._tcp"
    QString domain; // "local"
    quint16 port = 0;
    QList<QByteArray> txt; // "key=value" strings, in order
};

enum class MdnsState {
    waiting, // not announced yet, will be when it can (no mDNS daemon yet, or it went away)
    ready,   // announced
    failed,  // given up; nothing more happens until a new announcement
};

// Keeps a service announced while it lives; destroying it withdraws the service and reports nothing.
class MdnsRegistration {
public:
    virtual ~MdnsRegistration() = default;
};

class MdnsPort {
public:
    virtual ~MdnsPort() = default;
    // Starts announcing; `onState` gets each state change with the error's text (empty for ready),
    // never from inside announce() itself.
    virtual std::unique_ptr<MdnsRegistration> announce(
        const MdnsService& service, std::function<void(MdnsState state, const QString& error)> onState) = 0;
};

} // namespace tovi::app
