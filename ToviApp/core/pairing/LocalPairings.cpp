#include "core/pairing/LocalPairings.hpp"

#include <QMetaObject>

#include <atomic>
#include <mutex>

namespace tovi::app {

// Outlives the object when a server still holds the observer; `owner` is cleared (under the
// mutex) before the object goes, so a post never reaches a deleted object.
struct LocalPairings::Shared {
    std::atomic<int> watchers{0};
    std::mutex mutex;
    LocalPairings* owner = nullptr;
};

LocalPairings::LocalPairings(QObject* parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
}

LocalPairings::~LocalPairings()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->owner = nullptr;
}

void LocalPairings::lanApproved(const QString& phoneName)
{
    if (!phoneName.isEmpty())
        m_lanPhoneName = phoneName;
    markSeen();
}

void LocalPairings::remoteAccessAccepted()
{
    if (watched())
        markSeen();
}

std::function<void()> LocalPairings::remoteAccessObserver()
{
    return [shared = m_shared] {
        if (shared->watchers.load(std::memory_order_relaxed) == 0)
            return;
        std::lock_guard lock(shared->mutex);
        if (LocalPairings* owner = shared->owner)
            QMetaObject::invokeMethod(owner, &LocalPairings::remoteAccessAccepted, Qt::QueuedConnection);
    };
}

void LocalPairings::watch() { ++m_shared->watchers; }

void LocalPairings::unwatch()
{
    if (m_shared->watchers > 0)
        --m_shared->watchers;
}

bool LocalPairings::watched() const { return m_shared->watchers > 0; }

void LocalPairings::markSeen()
{
    m_seen = true;
    Q_EMIT pairingSeen();
}

} // namespace tovi::app
