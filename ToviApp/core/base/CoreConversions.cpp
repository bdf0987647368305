/*
 * Converts the core's UTF-8 string lists and system_clock time points to Qt string lists and
 * QDateTime values, and back. Lists convert element by element, and times convert through
 * milliseconds since the epoch.
 */
#include "core/base/CoreConversions.hpp"

namespace tovi::app {

QStringList fromCore(const std::vector<std::string>& texts)
{
    QStringList list;
    list.reserve(qsizetype(texts.size()));
    for (const std::string& text : texts)
        list << fromCore(text);
    return list;
}

std::vector<std::string> toCore(const QStringList& texts)
{
    std::vector<std::string> list;
    list.reserve(size_t(texts.size()));
    for (const QString& text : texts)
        list.push_back(text.toStdString());
    return list;
}

QDateTime fromCore(SystemTime time)
{
    // This floors rather than truncates: 1.5 ms before the epoch becomes -2 ms, so earlier
    // instants round down.
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
}

SystemTime toCore(const QDateTime& time)
{
    if (!time.isValid())
        return SystemTime{};
    return SystemTime{std::chrono::milliseconds(time.toMSecsSinceEpoch())};
}

} // namespace tovi::app
