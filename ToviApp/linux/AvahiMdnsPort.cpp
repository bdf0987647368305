/*
 * Publishes one DNS-SD service per announcement through the Avahi client library. Avahi's poll
 * interface is built on Qt socket notifiers and single-shot timers, so every Avahi callback runs
 * on the Qt event loop. announce() returns an AvahiRegistration, which creates its Avahi client
 * one event-loop turn later. The client's state callback creates and fills an entry group once the
 * daemon is running. The group's state callback reports ready or failure, or renames the service
 * on collision. Results reach the caller only through onState, and destroying the registration
 * frees the client and with it the published service.
 */
#include "linux/AvahiMdnsPort.hpp"

#include <QDateTime>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/timeval.h>
#include <avahi-common/watch.h>

#include <sys/time.h>

// Avahi's poll callbacks look these names up as incomplete types; they are ours to define.
struct AvahiWatch {
    int fd;
    AvahiWatchCallback callback;
    void* userdata;
    // Set just before each dispatch so that watchGetEvents, if asked from inside the callback,
    // returns the direction that fired; zero until the first dispatch.
    AvahiWatchEvent happened = static_cast<AvahiWatchEvent>(0);
    // Unparented notifiers; QPointer reads null once one is deleted, which is what the null checks
    // in enable and watchFree test.
    QPointer<QSocketNotifier> read;
    QPointer<QSocketNotifier> write;
};

struct AvahiTimeout {
    AvahiTimeoutCallback callback;
    void* userdata;
    // Unparented single-shot timer, restarted by arm and deleted later by timeoutFree.
    QPointer<QTimer> timer;
};

namespace tovi::app {

QString AvahiMdnsPort::errorText(int code)
{
    // The library's own text names no program: say which one is missing.
    if (code == AVAHI_ERR_NO_DAEMON)
        return QStringLiteral("avahi-daemon is not running");
    return QString::fromUtf8(avahi_strerror(code));
}
namespace {

// The AvahiPoll of the Qt event loop on the calling thread.
class QtAvahiPoll {
public:
    // Fills the table Avahi calls through. The callbacks never read the AvahiPoll they are handed,
    // so one instance serves every client.
    QtAvahiPoll()
    {
        m_api.userdata = this;
        m_api.watch_new = &watchNew;
        m_api.watch_update = &watchUpdate;
        m_api.watch_get_events = &watchGetEvents;
        m_api.watch_free = &watchFree;
        m_api.timeout_new = &timeoutNew;
        m_api.timeout_update = &timeoutUpdate;
        m_api.timeout_free = &timeoutFree;
    }
    const AvahiPoll* api() const { return &m_api; }

private:
    static void dispatch(AvahiWatch* watch, AvahiWatchEvent event)
    {
        watch->happened = event;
        // The callback may free the watch: nothing of it is touched afterwards.
        watch->callback(watch, watch->fd, event, watch->userdata);
    }

    // Avahi asks for read, write, both or neither, and each notifier is switched to match; a watch
    // asking for nothing stays registered but silent.
    static void enable(AvahiWatch* watch, AvahiWatchEvent events)
    {
        if (watch->read)
            watch->read->setEnabled(events & AVAHI_WATCH_IN);
        if (watch->write)
            watch->write->setEnabled(events & AVAHI_WATCH_OUT);
    }

    static AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent events, AvahiWatchCallback callback,
                                void* userdata)
    {
        // Each lambda has its own notifier as connection context, so deleting that notifier also
        // drops the connection.
        auto* watch = new AvahiWatch{fd, callback, userdata};
        watch->read = new QSocketNotifier(fd, QSocketNotifier::Read);
        watch->write = new QSocketNotifier(fd, QSocketNotifier::Write);
        QObject::connect(watch->read, &QSocketNotifier::activated, watch->read,
                         [watch] { dispatch(watch, AVAHI_WATCH_IN); });
        QObject::connect(watch->write, &QSocketNotifier::activated, watch->write,
                         [watch] { dispatch(watch, AVAHI_WATCH_OUT); });
        enable(watch, events);
        return watch;
    }

    static void watchUpdate(AvahiWatch* watch, AvahiWatchEvent events) { enable(watch, events); }

    static AvahiWatchEvent watchGetEvents(AvahiWatch* watch) { return watch->happened; }

    static void watchFree(AvahiWatch* watch)
    {
        for (QSocketNotifier* notifier : {watch->read.data(), watch->write.data()}) {
            if (notifier) {
                notifier->setEnabled(false);
                notifier->deleteLater(); // may be inside its own signal
            }
        }
        delete watch;
    }

    // Stops the timer, then restarts it for an absolute deadline; a null deadline leaves it
    // stopped. The microseconds left are rounded up to whole milliseconds so the timer never fires
    // early. With 2500 µs left it waits 3 ms. With a deadline 5000 µs past, (-5000 + 999) / 1000
    // gives -4, which is clamped to 0, so it fires on the next pass of the loop.
    static void arm(AvahiTimeout* timeout, const struct timeval* when)
    {
        timeout->timer->stop();
        if (!when)
            return;
        const AvahiUsec usec = -avahi_age(when); // time left; negative when already due
        timeout->timer->start(static_cast<int>(std::max<AvahiUsec>(0, (usec + 999) / 1000)));
    }

    static AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* when, AvahiTimeoutCallback callback,
                                    void* userdata)
    {
        auto* timeout = new AvahiTimeout{callback, userdata};
        // Single-shot, so a timeout that has fired stays quiet until Avahi rearms it through
        // timeoutUpdate.
        timeout->timer = new QTimer;
        timeout->timer->setSingleShot(true);
        QObject::connect(timeout->timer, &QTimer::timeout, timeout->timer,
                         [timeout] { timeout->callback(timeout, timeout->userdata); });
        arm(timeout, when);
        return timeout;
    }

    static void timeoutUpdate(AvahiTimeout* timeout, const struct timeval* when) { arm(timeout, when); }

    static void timeoutFree(AvahiTimeout* timeout)
    {
        if (timeout->timer) {
            timeout->timer->stop();
            // Deferred like the notifiers, since the timeout's own callback, running inside the
            // timer's signal, may free it.
            timeout->timer->deleteLater();
        }
        delete timeout;
    }

    // Value-initialised, so any AvahiPoll member not set in the constructor is null.
    AvahiPoll m_api{};
};

// One poll for the whole program, built on first use.
QtAvahiPoll& qtPoll()
{
    static QtAvahiPoll poll;
    return poll;
}

QString avahiError(int code) { return AvahiMdnsPort::errorText(code); }

// One announcement. It owns an Avahi client and, through that client, at most one entry group;
// between a disconnect and the next connection both pointers are null.
class AvahiRegistration final : public QObject, public MdnsRegistration {
public:
    // The queued call has this object as its context, so a registration destroyed before the loop
    // runs it never connects.
    AvahiRegistration(const MdnsService& service, std::function<void(MdnsState, const QString&)> onState)
        : m_service(service)
        , m_name(service.name.toUtf8())
        , m_onState(std::move(onState))
    {
        // Reports never come from inside announce().
        QMetaObject::invokeMethod(
            this, [this] { connectClient(); }, Qt::QueuedConnection);
    }

    ~AvahiRegistration() override { freeClient(); }

private:
    void report(MdnsState state, const QString& error)
    {
        if (m_onState)
            m_onState(state, error);
    }

    void freeClient()
    {
        if (m_client)
            avahi_client_free(m_client); // frees its entry group too: the service is withdrawn
        m_client = nullptr;
        m_group = nullptr;
    }

    // Frees any earlier client first, so a reconnect starts from nothing. With
    // AVAHI_CLIENT_NO_FAIL a missing daemon does not make avahi_client_new return null: the client
    // waits in the connecting state instead.
    void connectClient()
    {
        freeClient();
        int error = 0;
        m_client = avahi_client_new(qtPoll().api(), AVAHI_CLIENT_NO_FAIL, &AvahiRegistration::clientChanged, this, &error);
        if (!m_client)
            report(MdnsState::failed, avahiError(error));
    }

    static void clientChanged(AvahiClient* client, AvahiClientState state, void* userdata)
    {
        auto* self = static_cast<AvahiRegistration*>(userdata);
        self->m_client = client; // the first call comes before avahi_client_new() returns
        switch (state) {
        // Also reached again after a host-name renegotiation or a restart of the daemon;
        // registerService adds the service only when the group is empty.
        case AVAHI_CLIENT_S_RUNNING:
            self->registerService();
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The host's own name is being (re)negotiated; registered again once running.
            if (self->m_group)
                avahi_entry_group_reset(self->m_group);
            break;
        case AVAHI_CLIENT_CONNECTING:
            self->report(MdnsState::waiting, QStringLiteral("avahi-daemon is not running"));
            break;
        case AVAHI_CLIENT_FAILURE:
            // The daemon vanished. The group belonged to the client that connectClient is about to
            // free, so it is forgotten here and a new one is created for the next client.
            if (avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED) {
                self->m_group = nullptr;
                self->report(MdnsState::waiting, QStringLiteral("avahi-daemon went away"));
                // Not from inside the client's own callback.
                QMetaObject::invokeMethod(
                    self, [self] { self->connectClient(); }, Qt::QueuedConnection);
            } else {
                // Any other client failure is final, and no reconnect is queued.
                self->report(MdnsState::failed, avahiError(avahi_client_errno(client)));
            }
            break;
        }
    }

    static void groupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata)
    {
        auto* self = static_cast<AvahiRegistration*>(userdata);
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            self->report(MdnsState::ready, {});
            break;
        // Another host holds the name. The group is emptied and the service added again under
        // Avahi's alternative name, which m_name keeps for every later registration, reconnects
        // included.
        case AVAHI_ENTRY_GROUP_COLLISION: {
            char* alternative = avahi_alternative_service_name(self->m_name.constData());
            self->m_name = QByteArray(alternative);
            avahi_free(alternative);
            avahi_entry_group_reset(group);
            self->registerService();
            break;
        }
        case AVAHI_ENTRY_GROUP_FAILURE:
            self->report(MdnsState::failed, avahiError(avahi_client_errno(avahi_entry_group_get_client(group))));
            break;
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        case AVAHI_ENTRY_GROUP_REGISTERING:
            break;
        }
    }

    // Creates the group once per client, then adds and commits the service. A group that is not
    // empty already holds the service, so a repeated running state does not add it twice.
    void registerService()
    {
        if (!m_group) {
            m_group = avahi_entry_group_new(m_client, &AvahiRegistration::groupChanged, this);
            if (!m_group) {
                report(MdnsState::failed, avahiError(avahi_client_errno(m_client)));
                return;
            }
        }
        if (!avahi_entry_group_is_empty(m_group))
            return;
        // Avahi's string-list add prepends, so walking the TXT entries from the back leaves the
        // list in the service's own order. Each entry is added as raw bytes, not as a C string.
        AvahiStringList* txt = nullptr;
        for (auto it = m_service.txt.crbegin(); it != m_service.txt.crend(); ++it)
            txt = avahi_string_list_add_arbitrary(txt, reinterpret_cast<const uint8_t*>(it->constData()),
                                                  static_cast<size_t>(it->size()));
        const QByteArray type = m_service.type.toUtf8();
        const QByteArray domain = m_service.domain.toUtf8();
        int result = avahi_entry_group_add_service_strlst(m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                          static_cast<AvahiPublishFlags>(0), m_name.constData(),
                                                          type.constData(), domain.constData(), nullptr, m_service.port,
                                                          txt);
        avahi_string_list_free(txt);
        // A name already taken locally fails the add at once; the group is still empty, so the
        // recursive call can add the service under the alternative name.
        if (result == AVAHI_ERR_COLLISION) {
            char* alternative = avahi_alternative_service_name(m_name.constData());
            m_name = QByteArray(alternative);
            avahi_free(alternative);
            registerService();
            return;
        }
        // The commit runs only after a successful add, and an error from either step is reported
        // as failed.
        if (result >= 0)
            result = avahi_entry_group_commit(m_group);
        if (result < 0)
            report(MdnsState::failed, avahiError(result));
    }

    // Fixed when the service is announced; only the published name changes afterwards, and that
    // lives in m_name.
    const MdnsService m_service;
    QByteArray m_name; // Avahi's alternative after a collision
    std::function<void(MdnsState, const QString&)> m_onState;
    AvahiClient* m_client = nullptr;
    AvahiEntryGroup* m_group = nullptr;
};

} // namespace

// The registration reports nothing until the event loop runs, and destroying the returned pointer
// withdraws the service.
std::unique_ptr<MdnsRegistration> AvahiMdnsPort::announce(const MdnsService& service,
                                                          std::function<void(MdnsState, const QString&)> onState)
{
    return std::make_unique<AvahiRegistration>(service, std::move(onState));
}

} // namespace tovi::app
