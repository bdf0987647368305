#pragma once
// One phone paired with this computer, as the rendezvous service lists it. A value.
#include <QDateTime>
#include <QString>

#include <optional>

namespace tovi::app {

struct PairedPhone {
    QString id;
    QString platform;
    std::optional<QDateTime> lastSeenAt;
    QDateTime addedAt;
    std::optional<QString> name;
    std::optional<QString> installId; // what the daemon can revoke

    friend bool operator==(const PairedPhone&, const PairedPhone&) = default;
};

} // namespace tovi::app
