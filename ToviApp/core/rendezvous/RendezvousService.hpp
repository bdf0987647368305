#pragma once
// What the start-up sequence needs of the rendezvous client: registering this computer once and
// publishing the public URL. Both are asynchronous and report no failure to the caller (a failed
// registration is tried again by the client's next operation). GUI thread.
#include <QString>

#include <functional>

namespace tovi::app {

class RendezvousService {
public:
    virtual ~RendezvousService() = default;
    // Returns at once; `done` runs once on the GUI thread when this computer is registered already
    // or the registration request has ended, successfully or not.
    virtual void registerIfNeeded(const QString& host, std::function<void()> done) = 0;
    // Publishes `url` for this computer's phones; fire and forget.
    virtual void pushURL(const QString& url, const QString& host) = 0;
    // Reads what it keeps of the stored registration again (the settings file has become
    // readable), so a registration stored there is used rather than made anew.
    virtual void reloadStoredRegistration() {}
};

} // namespace tovi::app
