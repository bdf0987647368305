/*
 * Test doubles for the update code's ports. StepClock keeps virtual time and a map of timers that
 * run only when the test calls advance(). RecordingAlertPort stores each alert with its answer
 * callback, so a test can answer by hand later. RecordingDesktopPort records every URL and file it
 * is asked to open, and reports failure while refuse is set.
 */
#pragma once
// Small doubles the update tests share: a clock whose timers fire when the test advances it, an
// alert port that records alerts and answers by hand, a desktop opener that records what it
// opened and can refuse.
#include "core/AlertPort.hpp"
#include "core/Clock.hpp"
#include "core/DesktopPort.hpp"

#include <QPointer>

#include <map>
#include <vector>

namespace tovi::app::testing {

class StepClock final : public Clock {
public:
    // Wall time is a fixed start plus the elapsed virtual time, so both clocks move together under
    // advance().
    QDateTime now() const override { return m_wall.addMSecs(m_elapsed.count()); }
    std::chrono::milliseconds monotonic() const override { return m_elapsed; }
    TimerId startTimer(std::chrono::milliseconds delay, QObject* context, std::function<void()> task) override
    {
        // Ids start at 1 and are never reused, so cancelling an id that already fired or was
        // cancelled erases nothing.
        const TimerId id = ++m_lastId;
        m_timers[id] = {m_elapsed + delay, QPointer<QObject>(context), std::move(task)};
        return id;
    }
    void cancelTimer(TimerId id) override { m_timers.erase(id); }

    // Moves time on, running each timer that falls due in order.
    void advance(std::chrono::milliseconds by)
    {
        const std::chrono::milliseconds until = m_elapsed + by;
        for (;;) {
            // Scans for the earliest timer due by until. On equal due times the lowest id wins,
            // because the map runs in id order and only a strictly earlier time replaces the pick.
            // A task may start or cancel timers, so the scan starts over after each run. Example:
            // timers at 100 and 50 with advance(120) run the one at 50, then the one at 100, with
            // now() at each due time, and end at 120.
            auto next = m_timers.end();
            for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
                if (it->second.due <= until && (next == m_timers.end() || it->second.due < next->second.due))
                    next = it;
            if (next == m_timers.end())
                break;
            Timer timer = std::move(next->second);
            m_timers.erase(next);
            m_elapsed = timer.due;
            // The timer is erased before its task runs; one whose context was destroyed is dropped
            // without running.
            if (timer.context)
                timer.task();
        }
        m_elapsed = until;
    }
    std::size_t pendingTimers() const { return m_timers.size(); }

private:
    struct Timer {
        std::chrono::milliseconds due;
        QPointer<QObject> context;
        std::function<void()> task;
    };
    QDateTime m_wall = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00.000Z"), Qt::ISODateWithMs);
    std::chrono::milliseconds m_elapsed{0};
    TimerId m_lastId = 0;
    std::map<TimerId, Timer> m_timers;
};

class RecordingAlertPort final : public AlertPort {
public:
    struct Shown {
        AlertSpec spec;
        std::function<void(int)> answer;
    };
    std::shared_ptr<AlertHandle> show(const AlertSpec& spec, std::function<void(int)> answer) override
    {
        shown.push_back({spec, std::move(answer)});
        // No handle is returned; the test answers through the stored callback.
        return nullptr;
    }
    std::vector<Shown> shown;
};

class RecordingDesktopPort final : public DesktopPort {
public:
    bool openUrl(const QUrl& url) override { openedUrls.append(url); return !refuse; }
    bool openFile(const QString& path) override { openedFiles.append(path); return !refuse; }
    void showItems(const QStringList&) override {}
    void showFolders(const QStringList&) override {}
    QList<QUrl> openedUrls;
    QStringList openedFiles;
    bool refuse = false;
};

} // namespace tovi::app::testing
