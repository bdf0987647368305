#pragma once
// In-process notifications by dotted name ("tovi.notes.changed"). post() calls every observer of
// the name synchronously on the posting thread; observers may be added and removed from any thread.
// Each program builds the one its stores post to where it is wired.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace tovi {

class NotificationCenter {
public:
    using Observer = std::function<void(const std::string& name)>;
    using Token = std::uint64_t;

    Token addObserver(const std::string& name, Observer observer);
    void removeObserver(Token token);
    void post(const std::string& name);

private:
    struct Entry {
        std::string name;
        Observer observer;
    };
    std::mutex m_mutex;
    std::map<Token, Entry> m_observers;
    Token m_next = 1;
};

} // namespace tovi
