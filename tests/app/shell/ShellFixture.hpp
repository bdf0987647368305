/*
 * Most fakes hold the CallLog by reference, so the log must outlive them. Each records a fixed
 * text with its arguments. Public fields let tests steer a fake (instant, available, opened) or
 * read from it (onURLAssigned, requests). Registration can be held back and released later, the
 * tunnel keeps its URL callback for the test to call, and the update check emits its change signal
 * when set.
 */
#pragma once
// Fakes of the services the start-up sequence, the menu and the quit call. Each logs its calls
// (as short texts) to one shared CallLog so tests can check the order across services.
#include "core/ports/PowerInhibitPort.hpp"
#include "core/ports/WindowOpener.hpp"
#include "core/quicksend/HotKeyService.hpp"
#include "core/reachability/AdvertiserService.hpp"
#include "core/reachability/TunnelService.hpp"
#include "core/rendezvous/RendezvousService.hpp"
#include "core/shell/DispatchReporter.hpp"
#include "core/shell/UpdateCheck.hpp"
#include "pairing/LANPairApprover.hpp"
#include "support/app/FakeTrayHost.hpp"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tovi::app::testing {

// One mutex guards every access, so fakes called from other threads can log safely. calls returns
// a copy taken under the lock.
class CallLog {
public:
    void add(const QString& call)
    {
        std::lock_guard lock(m_mutex);
        m_calls << call;
    }
    QStringList calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // Counts entries by prefix: "updates.check" counts every call text that starts with it.
    int count(const QString& prefix) const
    {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (const QString& c : m_calls)
            n += c.startsWith(prefix) ? 1 : 0;
        return n;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_calls;
};

// Registration ends at once, or with `instant` off only when the test says so (finishRegistration).
class FakeRendezvous final : public RendezvousService {
public:
    explicit FakeRendezvous(CallLog& log)
        : m_log(log)
    {
    }
    void registerIfNeeded(const QString& host, std::function<void()> done) override
    {
        m_log.add(QStringLiteral("rendezvous.register(%1)").arg(host));
        if (instant)
            done();
        else
            m_pending.push_back(std::move(done));
    }
    void pushURL(const QString& url, const QString& host) override
    {
        m_log.add(QStringLiteral("rendezvous.push(%1,%2)").arg(url, host));
    }
    void finishRegistration()
    {
        // The pending list is emptied before any callback runs, so a callback that registers again
        // is queued for a later finishRegistration instead of running in this loop.
        auto pending = std::exchange(m_pending, {});
        for (auto& done : pending)
            done();
    }
    // When true, done runs inside registerIfNeeded; when false, it waits for finishRegistration.
    bool instant = true;

private:
    CallLog& m_log;
    std::vector<std::function<void()>> m_pending;
};

class FakeTunnel final : public TunnelService {
public:
    explicit FakeTunnel(CallLog& log)
        : m_log(log)
    {
    }
    void start(int port, std::function<void(const QString&)> onURL) override
    {
        m_log.add(QStringLiteral("tunnel.start(%1)").arg(port));
        // Stores the callback so the test can call it to mimic a URL being assigned; it stays
        // empty until start is called.
        onURLAssigned = std::move(onURL);
    }
    void stop() override { m_log.add(QStringLiteral("tunnel.stop")); }
    std::function<void(const QString&)> onURLAssigned;

private:
    CallLog& m_log;
};

class FakeAdvertiser final : public AdvertiserService {
public:
    explicit FakeAdvertiser(CallLog& log)
        : m_log(log)
    {
    }
    void start(int port, const QString& url, const QString& host, const QString& version) override
    {
        m_log.add(QStringLiteral("advertiser.start(%1,%2,%3,%4)").arg(port).arg(url, host, version));
    }
    void stop() override { m_log.add(QStringLiteral("advertiser.stop")); }

private:
    CallLog& m_log;
};

class FakeHotKey final : public HotKeyService {
public:
    explicit FakeHotKey(CallLog& log)
        : m_log(log)
    {
    }
    void registerHotkey() override { m_log.add(QStringLiteral("hotkey.register")); }

private:
    CallLog& m_log;
};

class FakeApprover final : public LANPairApprover {
public:
    // Only counts requests and writes nothing to the CallLog, so approvals never show up in the
    // call order.
    void requestLANPairApproval(const std::string&, const std::string&, const std::string&) override { ++requests; }
    int requests = 0;
};

// Thread-safe: the dispatch hook calls it from the dispatcher's threads.
class FakeReporter final : public DispatchReporter {
public:
    explicit FakeReporter(CallLog& log)
        : m_log(log)
    {
    }
    void notifyDispatchComplete(const std::optional<QString>& title, const QString& summary, int exitCode,
                                const QString& host) override
    {
        // An absent title is logged as "-".
        m_log.add(QStringLiteral("notify(%1,%2,%3,%4)")
                      .arg(title ? *title : QStringLiteral("-"), summary)
                      .arg(exitCode)
                      .arg(host));
    }
    void record(std::int64_t durationMs, bool ok) override
    {
        m_log.add(QStringLiteral("record(%1,%2)").arg(durationMs).arg(ok ? "ok" : "not ok"));
    }

private:
    CallLog& m_log;
};

class FakeUpdateCheck final : public UpdateCheck {
public:
    explicit FakeUpdateCheck(CallLog& log)
        : m_log(log)
    {
    }
    bool canCheckForUpdates() const override { return m_can; }
    void checkForUpdates() override { m_log.add(QStringLiteral("updates.check")); }
    // Sets the value before emitting, so listeners that read canCheckForUpdates see the new value.
    // It emits even when the value does not change.
    void setCanCheck(bool can)
    {
        m_can = can;
        Q_EMIT canCheckForUpdatesChanged();
    }

private:
    CallLog& m_log;
    bool m_can = true;
};

class FakeWindows final : public WindowOpener {
public:
    explicit FakeWindows(CallLog& log)
        : m_log(log)
    {
    }
    void open(const QString& id) override
    {
        m_log.add(QStringLiteral("window.open(%1)").arg(id));
        // The hook is optional; calling an empty std::function would throw bad_function_call.
        if (opened)
            opened(id);
    }
    std::function<void(const QString&)> opened; // called after each opening

private:
    CallLog& m_log;
};

class FakePowerInhibit final : public PowerInhibitPort {
public:
    explicit FakePowerInhibit(CallLog& log)
        : m_log(log)
    {
    }
    // Answers at once with `available`.
    void inhibit(const QString& who, const QString& reason, Done done) override
    {
        m_log.add(QStringLiteral("inhibit(%1,%2)").arg(who, reason));
        // done runs before inhibit returns, so callers continue synchronously.
        done(available);
    }
    void release() override { m_log.add(QStringLiteral("release")); }
    bool available = true;

private:
    CallLog& m_log;
};

} // namespace tovi::app::testing
