#include "run/RunJournalRegistry.hpp"

#include <algorithm>

namespace tovi {

RunJournalRegistry::RunJournalRegistry(std::int64_t maxJournals, std::chrono::milliseconds retention)
    : m_maxJournals(maxJournals)
    , m_retention(retention)
{
}

std::shared_ptr<RunJournalRegistry> RunJournalRegistry::makeForTesting(std::int64_t maxJournals,
                                                                       std::chrono::milliseconds retention)
{
    return std::make_shared<RunJournalRegistry>(maxJournals, retention);
}

void RunJournalRegistry::touchLocked(const std::string& runId)
{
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
    journal->setOnComplete([weakRegistry, weakJournal, runId](RunJournal&) {
        if (auto registry = weakRegistry.lock())
            registry->scheduleEviction(runId, weakJournal);
    });
    std::lock_guard lock(m_mutex);
    m_journals[runId] = journal;
    touchLocked(runId);
    while (std::int64_t(m_journals.size()) > m_maxJournals && !m_lruOrder.empty()) {
        const std::string oldest = m_lruOrder.front();
        m_lruOrder.pop_front();
        m_journals.erase(oldest);
    }
    return journal;
}

std::shared_ptr<RunJournal> RunJournalRegistry::lookup(const std::string& runId)
{
    std::lock_guard lock(m_mutex);
    auto it = m_journals.find(runId);
    if (it == m_journals.end())
        return nullptr;
    touchLocked(runId);
    return it->second;
}

void RunJournalRegistry::scheduleEviction(const std::string& runId, std::weak_ptr<RunJournal> journal)
{
    std::weak_ptr<RunJournalRegistry> weakRegistry = weak_from_this();
    m_timers.asyncAfter(m_retention, [weakRegistry, runId, journal] {
        auto registry = weakRegistry.lock();
        if (!registry)
            return;
        std::lock_guard lock(registry->m_mutex);
        auto it = registry->m_journals.find(runId);
        // A newer run that reused the id keeps its own entry.
        if (it == registry->m_journals.end() || it->second != journal.lock())
            return;
        registry->m_journals.erase(it);
        auto pos = std::find(registry->m_lruOrder.begin(), registry->m_lruOrder.end(), runId);
        if (pos != registry->m_lruOrder.end())
            registry->m_lruOrder.erase(pos);
    });
}

std::size_t RunJournalRegistry::countForTesting() const
{
    std::lock_guard lock(m_mutex);
    return m_journals.size();
}

} // namespace tovi
