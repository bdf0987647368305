#pragma once
// Conversions between the daemon core's values (UTF-8 std::string, system_clock time points) and
// Qt's. The core is called directly; these are the only adapters the application adds.
#include "platform/Iso8601.hpp"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace tovi::app {

inline QString fromCore(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
inline std::string toCore(const QString& text) { return text.toStdString(); }
QStringList fromCore(const std::vector<std::string>& texts);
std::vector<std::string> toCore(const QStringList& texts);

// UTC, to the millisecond (finer parts are dropped, earlier instants round down).
QDateTime fromCore(SystemTime time);
// An invalid QDateTime gives the epoch.
SystemTime toCore(const QDateTime& time);

} // namespace tovi::app
