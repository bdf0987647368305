/*
 * Each announce call is kept as a shared record that the returned registration also holds.
 * Destroying the registration only marks the record withdrawn, so tests can still inspect it or
 * report states to it afterwards.
 */
#pragma once
// An MdnsPort that records each announcement; the test reports its states by hand.
#include "core/ports/MdnsPort.hpp"

#include <memory>
#include <vector>

namespace tovi::app::testing {

class FakeMdnsPort final : public MdnsPort {
public:
    struct Announcement {
        MdnsService service;
        std::function<void(MdnsState, const QString&)> onState;
        bool withdrawn = false;
    };

    std::unique_ptr<MdnsRegistration> announce(const MdnsService& service,
                                               std::function<void(MdnsState, const QString&)> onState) override
    {
        // Shared ownership keeps the record valid whether the fake or the registration is
        // destroyed first.
        auto record = std::make_shared<Announcement>();
        record->service = service;
        record->onState = std::move(onState);
        m_announcements.push_back(record);
        return std::make_unique<Registration>(record);
    }

    std::size_t count() const { return m_announcements.size(); }
    // at() throws std::out_of_range for a bad index; last() and report() require at least one
    // announcement.
    Announcement& at(std::size_t index) { return *m_announcements.at(index); }
    Announcement& last() { return *m_announcements.back(); }
    // Reports a state for the newest announcement (whether withdrawn or not).
    void report(MdnsState state, const QString& error = {}) { last().onState(state, error); }

private:
    class Registration final : public MdnsRegistration {
    public:
        explicit Registration(std::shared_ptr<Announcement> announcement)
            : m_announcement(std::move(announcement))
        {
        }
        ~Registration() override { m_announcement->withdrawn = true; }

    private:
        std::shared_ptr<Announcement> m_announcement;
    };

    std::vector<std::shared_ptr<Announcement>> m_announcements;
};

} // namespace tovi::app::testing
