#pragma once
// A live reader of a run's journal (a connection's event stream). Called by the journal from any
// thread, with the journal's lock held for writeFrame: implementations only queue work.
#include <cstdint>
#include <optional>
#include <string>

namespace tovi {

class JournalSubscriber {
public:
    virtual ~JournalSubscriber() = default;
    virtual void writeFrame(std::int64_t seq, const std::optional<std::string>& event, const std::string& data) = 0;
    virtual void finishStream() = 0;
    virtual bool isActive() const = 0;
};

} // namespace tovi
