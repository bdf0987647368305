#pragma once
// Reads server-sent-event lines into frames as the run stream sends them: "event: " names the
// frame (spaces and tabs trimmed), "data: " and "data:" lines gather its data, and an empty line
// hands the frame on (data lines joined by LF) when it has data, then starts a new "message"
// frame. Every other line ("id: ", ":" comments, other fields) is ignored. Data still gathered
// when the stream ends is never handed on. One thread at a time.
#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace tovi::app {

struct EventStreamFrame {
    QString event; // "message" unless an event line named it
    QString data;  // the data lines joined by "\n"
};

class EventStreamParser {
public:
    using FrameHandler = std::function<void(const EventStreamFrame& frame)>;
    explicit EventStreamParser(FrameHandler onFrame);

    // One line without its terminator, as UTF-8 bytes.
    void line(const QByteArray& line);
    void reset();

private:
    FrameHandler m_onFrame;
    QString m_event = QStringLiteral("message");
    QList<QByteArray> m_data;
};

} // namespace tovi::app
