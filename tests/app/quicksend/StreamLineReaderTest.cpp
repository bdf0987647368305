// The run stream's line reader: terminators, terminators and characters split across chunks,
// data after the last terminator.
#include "core/quicksend/StreamLineReader.hpp"

#include <gtest/gtest.h>

#include <QStringList>

namespace tovi::app {
namespace {

// Feeds each chunk to one reader in order and collects every line the callback receives, decoded
// as UTF-8; bytes still buffered after the last chunk never reach the list.
QStringList readLines(const QList<QByteArray>& chunks)
{
    StreamLineReader reader;
    QStringList lines;
    for (const QByteArray& chunk : chunks)
        reader.feed(chunk, [&](const QByteArray& line) { lines.append(QString::fromUtf8(line)); });
    return lines;
}

TEST(StreamLineReader, SplitsAtEveryTerminatorAcrossChunks)
{
    struct Case {
        const char* name;
        QList<QByteArray> chunks;
        QStringList want;
    };
    // A CR ending one chunk joins an LF that starts the very next chunk into one terminator; per
    // the last case an empty chunk in between keeps them apart, so the LF ends an empty line.
    const Case kCases[] = {
        {"LF", {"a\nb\n"}, {"a", "b"}},
        {"CR", {"a\rb\r"}, {"a", "b"}},
        {"CRLF", {"a\r\nb\r\n"}, {"a", "b"}},
        {"mixed with empty lines", {"a\n\r\n\rb\n"}, {"a", "", "", "b"}},
        {"CR LF split over chunks is one terminator", {"a\r", "\nb\n"}, {"a", "b"}},
        {"CR then CR across chunks is two", {"a\r", "\rb\n"}, {"a", "", "b"}},
        {"CR at the end then text", {"a\r", "b\n"}, {"a", "b"}},
        {"line spread over three chunks", {"da", "ta: x", "yz\n"}, {"data: xyz"}},
        {"empty chunks change nothing", {"", "a", "", "\n", ""}, {"a"}},
        {"trailing data is dropped", {"a\nrest without end"}, {"a"}},
        {"LF alone after a CR in an earlier chunk", {"a\r", "", "\n"}, {"a", ""}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readLines(c.chunks), c.want);
    }
}

TEST(StreamLineReader, JoinsUtf8CharacterSplitAcrossChunks)
{
    const QByteArray text = QStringLiteral("caf\u00e9 \U0001F600\n").toUtf8();
    // Every cut from 1 to size-1 is tried, so it falls inside the two-byte and four-byte
    // characters as well as between them; decoding only whole lines keeps them intact.
    for (qsizetype cut = 1; cut < text.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(readLines({text.left(cut), text.mid(cut)}), QStringList{QStringLiteral("caf\u00e9 \U0001F600")});
    }
}

TEST(StreamLineReader, ResetForgetsPartialLineAndPendingCR)
{
    StreamLineReader reader;
    QStringList lines;
    const auto collect = [&](const QByteArray& line) { lines.append(QString::fromUtf8(line)); };
    reader.feed("half\r", collect);
    reader.feed("partial", collect);
    // reset drops both "partial" and the CR pending from "half\r", so the later LF ends an empty
    // line instead of completing CRLF.
    reader.reset();
    reader.feed("\nnext\n", collect);
    EXPECT_EQ(lines, (QStringList{"half", "", "next"}));
}

} // namespace
} // namespace tovi::app
