#pragma once
// Splits a byte stream into lines as its chunks arrive. A line ends at LF, CR or CR LF (the
// terminator is not part of the line); a CR that ends one chunk and an LF that opens the next are
// one terminator. Lines are handed out as bytes, so a UTF-8 character split across chunks arrives
// whole. Bytes after the last terminator are never handed out (dropped with the reader). One
// thread at a time.
#include <QByteArray>
#include <QByteArrayView>

#include <functional>

namespace tovi::app {

class StreamLineReader {
public:
    // Calls `onLine` once per completed line, in order, before returning.
    void feed(QByteArrayView chunk, const std::function<void(const QByteArray& line)>& onLine);
    // Forgets a partial line and a pending CR, for reuse on another stream.
    void reset();

private:
    QByteArray m_partial;
    bool m_afterCR = false; // the last byte seen was a CR: an LF next belongs to it
};

} // namespace tovi::app
