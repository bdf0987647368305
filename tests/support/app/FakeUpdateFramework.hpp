#pragma once
// An update framework for controller tests: counts starts and checks, answers start() with a
// chosen error, holds the three observed properties and emits their signals when a test sets them.
#include "core/ports/UpdateFramework.hpp"

namespace tovi::app::testing {

class FakeUpdateFramework final : public UpdateFramework {
    Q_OBJECT
public:
    explicit FakeUpdateFramework(UpdateUserDriver& driver)
        : driver(driver)
    {
    }

    std::optional<QString> start() override
    {
        ++starts;
        return startError;
    }
    void checkForUpdates() override { ++userChecks; }
    void checkForUpdatesInBackground() override { ++backgroundChecks; }
    bool canCheckForUpdates() const override { return canCheck; }
    std::optional<QDateTime> lastUpdateCheckDate() const override { return lastCheck; }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override
    {
        automatic = on;
        ++automaticWrites;
    }

    // Test side: change a property as the framework would and notify.
    void changeCanCheck(bool can)
    {
        canCheck = can;
        Q_EMIT canCheckForUpdatesChanged();
    }
    void changeLastCheck(QDateTime when)
    {
        lastCheck = when;
        Q_EMIT lastUpdateCheckDateChanged();
    }
    void changeAutomatic(bool on)
    {
        automatic = on;
        Q_EMIT automaticallyChecksForUpdatesChanged();
    }

    UpdateUserDriver& driver;
    std::optional<QString> startError;
    int starts = 0;
    int userChecks = 0;
    int backgroundChecks = 0;
    int automaticWrites = 0;
    bool canCheck = true;
    std::optional<QDateTime> lastCheck;
    bool automatic = true;
};

} // namespace tovi::app::testing
