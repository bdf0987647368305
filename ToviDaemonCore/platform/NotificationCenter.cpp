/*
 * Keeps observers in a map ordered by token and guarded by one mutex. Tokens start at 1 and only
 * grow, so a removed token is never handed out again.
 */
#include "platform/NotificationCenter.hpp"

#include <vector>

namespace tovi {

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, Observer observer)
{
    std::lock_guard lock(m_mutex);
    Token token = m_next++;
    m_observers.emplace(token, Entry{name, std::move(observer)});
    return token;
}

void NotificationCenter::removeObserver(Token token)
{
    std::lock_guard lock(m_mutex);
    m_observers.erase(token);
}

void NotificationCenter::post(const std::string& name)
{
    // Matching observers are copied under the lock and called after it is released, so an observer
    // can add, remove or post without deadlock. An observer removed in the meantime may still be
    // called once.
    std::vector<Observer> toCall;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [token, entry] : m_observers) {
            if (entry.name == name)
                toCall.push_back(entry.observer);
        }
    }
    for (const auto& observer : toCall)
        observer(name);
}

} // namespace tovi
