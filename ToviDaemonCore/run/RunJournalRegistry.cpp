/*
 * Keeps a map from run id to journal entry plus an LRU list of ids, both under one mutex. create()
 * registers a journal whose completion callback, holding only weak pointers, marks the entry
 * finished and schedules its timed drop. lookup() moves the id to most recent, and the cap is
 * enforced on each create. The finish mark and the drop both compare the stored journal with the
 * one that completed, so an entry replaced under a reused id is left alone.
 */
#include "run/RunJournalRegistry.hpp"

#include <algorithm>

namespace tovi {

RunJournalRegistry::RunJournalRegistry(Timer& timer, std::int64_t maxJournals, std::chrono::milliseconds retention)
    : m_timer(timer)
    , m_maxJournals(maxJournals)
    , m_retention(retention)
{
}

RunJournalRegistry::~RunJournalRegistry()
{
    // A drop that is running holds the registry, so none is; nobody else reaches it any more.
    for (const Timer::Id id : m_evictions)
        m_timer.cancel(id);
}

std::shared_ptr<RunJournalRegistry> RunJournalRegistry::makeForTesting(Timer& timer, std::int64_t maxJournals,
                                                                       std::chrono::milliseconds retention)
{
    return std::make_shared<RunJournalRegistry>(timer, maxJournals, retention);
}

void RunJournalRegistry::touchLocked(const std::string& runId)
{
    // Moves the id to the back (most recent). Each id appears at most once, because an existing
    // copy is removed first.
    auto it = std::find(m_lruOrder.begin(), m_lruOrder.end(), runId);
    if (it != m_lruOrder.end())
        m_lruOrder.erase(it);
    m_lruOrder.push_back(runId);
}

std::shared_ptr<RunJournal> RunJournalRegistry::create(const std::string& runId, std::int64_t maxBytes)
{
    auto journal = std::make_shared<RunJournal>(runId, maxBytes);
    std::weak_ptr<RunJournalRegistry> weakRegistry = weak_from_this();
    std::weak_ptr<RunJournal> weakJournal = journal;
    // The callback holds the registry and the journal only weakly, so neither keeps the other
    // alive. Once the registry is gone, completion does nothing here.
    journal->setOnComplete([weakRegistry, weakJournal, runId](RunJournal&) {
        if (auto registry = weakRegistry.lock()) {
            registry->markFinished(runId, weakJournal);
            registry->scheduleEviction(runId, weakJournal);
        }
    });
    std::lock_guard lock(m_mutex);
    m_journals[runId] = Entry{journal, false};
    touchLocked(runId);
    // Example with a cap of 16: creating a 17th journal drops the least recently used finished
    // entry, or the front entry when none has finished. The new id is at the back, so it is the
    // last candidate.
    while (std::int64_t(m_journals.size()) > m_maxJournals && !m_lruOrder.empty()) {
        // A finished run's journal goes first: a running one is dropped only when all are running.
        auto dropped = std::find_if(m_lruOrder.begin(), m_lruOrder.end(), [this](const std::string& id) {
            const auto it = m_journals.find(id);
            return it != m_journals.end() && it->second.finished;
        });
        if (dropped == m_lruOrder.end())
            dropped = m_lruOrder.begin();
        m_journals.erase(*dropped);
        m_lruOrder.erase(dropped);
    }
    return journal;
}

void RunJournalRegistry::markFinished(const std::string& runId, const std::weak_ptr<RunJournal>& journal)
{
    std::lock_guard lock(m_mutex);
    auto it = m_journals.find(runId);
    // A newer run that reused the id keeps its own state.
    if (it != m_journals.end() && it->second.journal == journal.lock())
        it->second.finished = true;
}

std::shared_ptr<RunJournal> RunJournalRegistry::lookup(const std::string& runId)
{
    std::lock_guard lock(m_mutex);
    auto it = m_journals.find(runId);
    if (it == m_journals.end())
        return nullptr;
    touchLocked(runId);
    return it->second.journal;
}

void RunJournalRegistry::scheduleEviction(const std::string& runId, std::weak_ptr<RunJournal> journal)
{
    std::weak_ptr<RunJournalRegistry> weakRegistry = weak_from_this();
    // The timer id is kept in a shared holder because the callback is built before schedule()
    // returns the id; the callback reads it later through this pointer.
    auto eviction = std::make_shared<Timer::Id>(0);
    // Scheduled under the lock, which the drop takes first: it always finds its id recorded.
    std::lock_guard lock(m_mutex);
    *eviction = m_timer.schedule(m_retention, [weakRegistry, eviction, runId, journal] {
        if (auto registry = weakRegistry.lock())
            registry->evict(*eviction, runId, journal);
    });
    m_evictions.insert(*eviction);
}

void RunJournalRegistry::evict(Timer::Id eviction, const std::string& runId, const std::weak_ptr<RunJournal>& journal)
{
    std::lock_guard lock(m_mutex);
    // The id is forgotten first, whatever follows, so the destructor never cancels a drop that has
    // already run.
    m_evictions.erase(eviction);
    auto it = m_journals.find(runId);
    // A newer run that reused the id keeps its own entry.
    if (it == m_journals.end() || it->second.journal != journal.lock())
        return;
    m_journals.erase(it);
    auto pos = std::find(m_lruOrder.begin(), m_lruOrder.end(), runId);
    if (pos != m_lruOrder.end())
        m_lruOrder.erase(pos);
}

std::size_t RunJournalRegistry::countForTesting() const
{
    std::lock_guard lock(m_mutex);
    return m_journals.size();
}

} // namespace tovi
