#pragma once
// The health monitor's overall status as the tray icon shows it, and its start. GUI thread; the
// signal is emitted there whenever the status changes.
#include <QObject>
#include <QString>

namespace tovi::app {

struct OverallHealth {
    enum class Level { starting, green, amber, red };
    Level level = Level::starting;
    QString reason; // for amber and red
    friend bool operator==(const OverallHealth&, const OverallHealth&) = default;
};

class HealthService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Starts probing (every 15 s); later calls do nothing.
    virtual void start() = 0;
    virtual OverallHealth status() const = 0;

Q_SIGNALS:
    void statusChanged();
};

} // namespace tovi::app
