#pragma once
// Collects the lines a service logs through its LogSink.
#include "core/base/ServiceLog.hpp"

#include <QStringList>

#include <vector>

namespace tovi::app::testing {

class LogRecorder {
public:
    struct Line {
        LogLevel level;
        QString category;
        QString message;
    };

    LogSink sink()
    {
        return [this](LogLevel level, const QString& category, const QString& message) {
            m_lines.push_back({level, category, message});
        };
    }
    const std::vector<Line>& lines() const { return m_lines; }
    // Messages, optionally only those starting with `prefix`.
    QStringList messages(const QString& prefix = {}) const
    {
        QStringList out;
        for (const Line& line : m_lines) {
            if (line.message.startsWith(prefix))
                out << line.message;
        }
        return out;
    }
    void clear() { m_lines.clear(); }

private:
    std::vector<Line> m_lines;
};

} // namespace tovi::app::testing
