/*
 * Turns server-sent-event lines into frames, holding the event name and the gathered data lines
 * between calls until an empty line ends the frame.
 */
#include "core/quicksend/EventStreamParser.hpp"

namespace tovi::app {
namespace {

QByteArray trimSpacesAndTabs(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.sliced(begin, end - begin).toByteArray();
}

} // namespace

EventStreamParser::EventStreamParser(FrameHandler onFrame)
    : m_onFrame(std::move(onFrame))
{
}

void EventStreamParser::line(const QByteArray& line)
{
    if (line.isEmpty()) {
        // An empty line with no gathered data only resets, so a named event without data lines is
        // dropped.
        if (!m_data.isEmpty()) {
            const EventStreamFrame frame{m_event, QString::fromUtf8(m_data.join('\n'))};
            // The frame is copied and the parser reset before the handler runs, so lines fed from
            // inside the handler start a fresh frame.
            reset();
            m_onFrame(frame);
            return;
        }
        reset();
        return;
    }
    // 7 skips "event: ", whose space is required; data accepts the prefix with or without one.
    if (line.startsWith("event: "))
        m_event = QString::fromUtf8(trimSpacesAndTabs(QByteArrayView(line).sliced(7)));
    else if (line.startsWith("data: "))
        m_data.append(line.sliced(6));
    else if (line.startsWith("data:"))
        m_data.append(line.sliced(5));
}

void EventStreamParser::reset()
{
    m_event = QStringLiteral("message");
    m_data.clear();
}

} // namespace tovi::app
