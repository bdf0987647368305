#pragma once
// The tunnel's state as the windows and the health monitor read it: running with its public URL,
// failed with the reason, stopped (nothing wanted, or a restart waiting for the old process to
// exit), starting (launched, no URL yet) or not installed (no tunnel program on this computer:
// phones reach it on the local network only, which is a working setup, not a failure). Equal when
// kind and text are equal.
#include <QString>

namespace tovi::app {

class TunnelState {
public:
    enum class Kind { running, failed, stopped, starting, notInstalled };

    static TunnelState running(QString url) { return TunnelState(Kind::running, std::move(url)); }
    static TunnelState failed(QString message) { return TunnelState(Kind::failed, std::move(message)); }
    static TunnelState stopped() { return TunnelState(Kind::stopped, {}); }
    static TunnelState starting() { return TunnelState(Kind::starting, {}); }
    static TunnelState notInstalled() { return TunnelState(Kind::notInstalled, {}); }

    Kind kind() const { return m_kind; }
    // The public URL while running, the reason when failed, empty otherwise.
    const QString& text() const { return m_text; }
    // Failed or stopped: a state worth recovering from. Not installed is not down.
    bool isDown() const { return m_kind == Kind::failed || m_kind == Kind::stopped; }

    friend bool operator==(const TunnelState&, const TunnelState&) = default;

private:
    TunnelState(Kind kind, QString text)
        : m_kind(kind)
        , m_text(std::move(text))
    {
    }
    Kind m_kind;
    QString m_text;
};

// What the health monitor needs of the tunnel: its state, whether stop() ended it, and a way to
// drive its recovery. GUI thread.
class RecoverableTunnel {
public:
    virtual ~RecoverableTunnel() = default;
    virtual TunnelState tunnelState() const = 0;
    virtual bool deliberatelyStopped() const = 0;
    virtual void recover() = 0;
};

} // namespace tovi::app
