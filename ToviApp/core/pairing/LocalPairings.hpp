#pragma once
// What this computer itself saw of phones pairing during this run, for the onboarding pair step:
// LAN requests the user approved (with the phone's name) and, while some pair step watches, token
// requests the daemon accepted from another computer. Nothing is stored. GUI thread, except the
// observer remoteAccessObserver() returns, which the daemon calls on its loop threads: it only
// reads a flag and, while watched, posts to the GUI thread.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tovi::app {

class LocalPairings : public QObject {
    Q_OBJECT
public:
    explicit LocalPairings(QObject* parent = nullptr);
    ~LocalPairings() override;

    // The user approved a LAN request of a phone with this (cleaned) name.
    void lanApproved(const QString& phoneName);
    // The daemon accepted a token from another computer; counts only while watched.
    void remoteAccessAccepted();
    // For the server: any thread, returns at once.
    std::function<void()> remoteAccessObserver();

    // A pair step on screen watches remote access; calls nest.
    void watch();
    void unwatch();
    bool watched() const;

    // A pairing was seen earlier in this run.
    bool seen() const { return m_seen; }
    // The name of the last approved LAN request, if any and not empty.
    std::optional<QString> lanPhoneName() const { return m_lanPhoneName; }

Q_SIGNALS:
    void pairingSeen();

private:
    struct Shared;
    void markSeen();

    std::shared_ptr<Shared> m_shared;
    bool m_seen = false;
    std::optional<QString> m_lanPhoneName;
};

} // namespace tovi::app
