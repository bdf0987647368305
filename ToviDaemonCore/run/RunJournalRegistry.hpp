#pragma once
// The table of run journals that clients can resume from (one per process, built where the
// program is wired and held in a shared_ptr: finished journals reach it weakly): at most 16, and
// each finished run's journal dropped 1800 s after it completed. Past 16, the least recently used
// finished run's journal is dropped; a running run's journal (least recently used first) only when
// every journal belongs to a running run.
// Thread-safe (one lock; never held together with a journal's lock). Dropping a journal only ends
// its look-up: running runs keep feeding their current streams. The drops run on the Timer passed
// in, which must outlive the registry; destruction cancels those still waiting.
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/Timer.hpp"
#include "run/RunJournal.hpp"

namespace tovi {

class RunJournalRegistry : public std::enable_shared_from_this<RunJournalRegistry> {
public:
    static constexpr std::int64_t kDefaultMaxJournals = 16;
    static constexpr std::chrono::milliseconds kDefaultRetention{1'800'000};

    // Tests build their own with a short retention.
    static std::shared_ptr<RunJournalRegistry> makeForTesting(Timer& timer, std::int64_t maxJournals,
                                                              std::chrono::milliseconds retention);

    // A new, registered journal (an entry with the same id is replaced).
    std::shared_ptr<RunJournal> create(const std::string& runId, std::int64_t maxBytes);
    // The registered journal, counted as a use; null when unknown or dropped.
    std::shared_ptr<RunJournal> lookup(const std::string& runId);

    std::size_t countForTesting() const;

    RunJournalRegistry(Timer& timer, std::int64_t maxJournals, std::chrono::milliseconds retention);
    ~RunJournalRegistry();
    RunJournalRegistry(const RunJournalRegistry&) = delete;
    RunJournalRegistry& operator=(const RunJournalRegistry&) = delete;

private:
    struct Entry {
        std::shared_ptr<RunJournal> journal;
        bool finished = false; // its journal has completed
    };

    void touchLocked(const std::string& runId);
    void markFinished(const std::string& runId, const std::weak_ptr<RunJournal>& journal);
    void scheduleEviction(const std::string& runId, std::weak_ptr<RunJournal> journal);
    void evict(Timer::Id eviction, const std::string& runId, const std::weak_ptr<RunJournal>& journal);

    Timer& m_timer;
    const std::int64_t m_maxJournals;
    const std::chrono::milliseconds m_retention;
    mutable std::mutex m_mutex;
    std::map<std::string, Entry> m_journals;
    std::deque<std::string> m_lruOrder;
    std::set<Timer::Id> m_evictions; // scheduled drops that have not run
};

} // namespace tovi
