// The Phones section's row delegates as they paint: every row but the last ends in a hairline
// divider that starts at the delegate's inset (past the phone's tile, past the received run's
// tick) and runs to the row's end. Drawn in a list like the section's, checked as pixels.
#include "widgets/pairing/PhoneRowDelegate.hpp"

#include "core/base/CoreConversions.hpp"
#include "core/pairing/PhoneRowsModel.hpp"

#include <QImage>
#include <QListView>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace tovi::app {
namespace {

// The stretch of a row's last line (where its divider goes) drawn differently from the row's left
// edge; nullopt when the whole line is background.
struct Stretch {
    int first;
    int last;
    bool operator==(const Stretch&) const = default;
};

std::vector<std::optional<Stretch>> lastLines(QAbstractItemModel& model, QAbstractItemDelegate& delegate, int rowHeight)
{
    QListView list;
    list.setModel(&model);
    list.setItemDelegate(&delegate);
    list.setFrameShape(QFrame::NoFrame);
    list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list.resize(600, model.rowCount() * rowHeight);
    list.show();
    const QImage image = list.viewport()->grab().toImage();
    std::vector<std::optional<Stretch>> lines;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QRect cell = list.visualRect(model.index(row, 0));
        EXPECT_EQ(cell.height(), rowHeight);
        const int y = cell.bottom();
        const QColor ground = image.pixelColor(cell.left(), y);
        std::optional<Stretch> drawn;
        for (int x = cell.left(); x <= cell.right(); ++x) {
            if (image.pixelColor(x, y) == ground)
                continue;
            if (!drawn)
                drawn = Stretch{x, x};
            drawn->last = x;
        }
        lines.push_back(drawn);
    }
    return lines;
}

PairedPhone pairedPhone(const QString& id)
{
    PairedPhone p;
    p.id = id;
    p.platform = QStringLiteral("ios");
    p.addedAt = QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
    return p;
}

NoteRunPair receivedRun(const std::string& runId, const QDateTime& startedAt)
{
    NoteRunPair entry;
    entry.note.title = "Note " + runId;
    entry.run.id = runId;
    entry.run.exitCode = 0;
    entry.run.project = "tovi";
    entry.run.startedAt = toCore(startedAt);
    return entry;
}

TEST(PhoneRowDelegate, EveryRowButTheLastEndsInADividerFromTheInsetToTheRowsEnd)
{
    const QDateTime minute(QDate(2026, 12, 11), QTime(12, 0), Qt::UTC);
    struct Case {
        const char* name;
        int inset;
        std::function<std::vector<std::optional<Stretch>>()> paint;
    };
    const Case kCases[] = {
        {"phones", 62,
         [&] {
             PhoneRowsModel rows;
             rows.show({pairedPhone(QStringLiteral("p1")), pairedPhone(QStringLiteral("p2")),
                        pairedPhone(QStringLiteral("p3"))},
                       minute);
             PhoneRowDelegate delegate(rows);
             return lastLines(rows, delegate, PhoneRowDelegate::rowHeight());
         }},
        {"received notes", 36,
         [&] {
             ReceivedRowsModel rows;
             rows.show({receivedRun("r1", minute.addSecs(-60)), receivedRun("r2", minute.addSecs(-120)),
                        receivedRun("r3", minute.addSecs(-180))},
                       minute);
             ReceivedRowDelegate delegate(rows);
             return lastLines(rows, delegate, ReceivedRowDelegate::rowHeight());
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::optional<Stretch>> lines = c.paint();
        ASSERT_EQ(lines.size(), 3u);
        const Stretch divider{c.inset, 599};
        EXPECT_EQ(lines[0], divider);
        EXPECT_EQ(lines[1], divider);
        EXPECT_EQ(lines[2], std::nullopt); // the last row has none
    }
}

} // namespace
} // namespace tovi::app
