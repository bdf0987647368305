#pragma once
// MdnsPort on the Avahi client library, driven by the Qt event loop (a small AvahiPoll over
// QSocketNotifier and QTimer). Each announcement has its own client, created with
// AVAHI_CLIENT_NO_FAIL: without an avahi-daemon it waits and registers once one appears, and a
// daemon that goes away is waited for again. A name collision takes Avahi's alternative name and
// registers again. GUI thread. Destroying an announcement withdraws it and frees its client.
#include "core/ports/MdnsPort.hpp"

namespace tovi::app {

class AvahiMdnsPort final : public MdnsPort {
public:
    std::unique_ptr<MdnsRegistration> announce(const MdnsService& service,
                                               std::function<void(MdnsState, const QString&)> onState) override;

    // The text logged for an Avahi error code.
    static QString errorText(int code);
};

} // namespace tovi::app
