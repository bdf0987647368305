#pragma once
// The last sink of every run's chain: each event becomes the next frame of the run's journal and
// finish() completes the journal (ending every subscriber's stream). Holds the journal strongly, so
// it lives as long as the chain. Thread-safe as the journal is.
#include <memory>

#include "run/RunJournal.hpp"
#include "run/SSESink.hpp"

namespace tovi {

class JournalSink final : public SSESink {
public:
    explicit JournalSink(std::shared_ptr<RunJournal> journal)
        : m_journal(std::move(journal))
    {
    }

    void writeSSE(const std::optional<std::string>& event, const std::string& data) override
    {
        m_journal->append(event, data);
    }
    void finish() override { m_journal->complete(); }

    const std::shared_ptr<RunJournal>& journal() const { return m_journal; }

private:
    const std::shared_ptr<RunJournal> m_journal;
};

} // namespace tovi
