/*
 * Tests a list model that holds rows by a string key and turns a replacement list into row
 * removals, insertions and data changes rather than a reset. Each test gives the model a starting
 * list, then attaches a Mirror that replays the model's signals onto its own copy of the rows,
 * then sets a new list. It then checks that the model's rows and the mirror's copy both equal the
 * new list, and how many rows the signals said went, came or changed. QAbstractItemModelTester
 * watches the same signals for consistency. Persistent indexes and repeated keys get their own
 * tests.
 */
#include "core/base/KeyedListModel.hpp"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <string>

namespace tovi::app {
namespace {

// The defaulted == compares both key and value, so a row whose value changed no longer equals the
// old row even though its key is the same.
struct Row {
    std::string key;
    int value = 0;
    bool operator==(const Row&) const = default;
};

class Model final : public KeyedListModel<Row> {
public:
    // The key function returns a view into the row's own key string, so the view is valid only
    // while that row is held.
    Model()
        : KeyedListModel<Row>([](const Row& row) { return std::string_view(row.key); })
    {
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // A null row, or any role other than display, gives an empty QVariant.
        const Row* row = rowAt(index.row());
        return row && role == Qt::DisplayRole ? QVariant(QString::fromStdString(row->key)) : QVariant();
    }
};

// Builds one row per character, all with the same value: "abc" gives keys "a", "b" and "c".
std::vector<Row> rowsOf(const std::string& keys, int value = 0)
{
    std::vector<Row> rows;
    for (char key : keys)
        rows.push_back({std::string(1, key), value});
    return rows;
}

// Replays the model's signals on a copy of its rows: what a view sees. Removals and insertions
// that do not add up to the new list leave the copy different.
struct Mirror {
    // Starts as a copy of the model's rows when the Mirror is built, so signals emitted before
    // that are never replayed.
    std::vector<Row> rows;
    int removedRows = 0;
    int insertedRows = 0;
    int changedRows = 0;
    int resets = 0;

    explicit Mirror(Model& model)
        : rows(model.rows())
    {
        // rowsRemoved gives an inclusive range, hence last + 1 as the end: first 1 and last 2
        // erase two rows.
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model, [this](const QModelIndex&, int first, int last) {
            rows.erase(rows.begin() + first, rows.begin() + last + 1);
            removedRows += last - first + 1;
        });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                         [this, &model](const QModelIndex&, int first, int last) {
                             // Each inserted row is read from the model at the same position after
                             // the insertion, so the copy takes exactly what the model now shows
                             // there.
                             for (int i = first; i <= last; ++i)
                                 rows.insert(rows.begin() + i, model.rows()[std::size_t(i)]);
                             insertedRows += last - first + 1;
                         });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                         [this, &model](const QModelIndex& from, const QModelIndex& to) {
                             // The changed span is inclusive at both ends, so rows 1 to 2 copy and
                             // count two rows.
                             for (int i = from.row(); i <= to.row(); ++i)
                                 rows[std::size_t(i)] = model.rows()[std::size_t(i)];
                             changedRows += to.row() - from.row() + 1;
                         });
        // A reset is only counted, not replayed, so a reset would leave the copy stale as well as
        // failing the resets check.
        QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [this] { ++resets; });
    }
};

TEST(KeyedListModel, BringsTheRowsToTheNewListWithoutAReset)
{
    struct Case {
        const char* name;
        std::string before;
        std::string after;
        int removed;  // rows a view sees go
        int inserted; // rows a view sees come
    };
    // In every case, each expected count is the list's length minus the longest run of keys kept
    // in order. For example, reversed abcd to dcba keeps one key, so 3 rows go and 3 come.
    const Case kCases[] = {
        {"from empty", "", "abc", 0, 3},
        {"to empty", "abc", "", 3, 0},
        {"same", "abcd", "abcd", 0, 0},
        {"narrowed", "abcdefgh", "bdh", 5, 0},
        {"widened", "bdh", "abcdefgh", 0, 5},
        {"one to the top", "abcde", "dabce", 1, 1},
        {"one to the end", "abcde", "bcdea", 1, 1},
        {"new on top, one gone", "abcde", "xabde", 1, 1},
        {"reversed", "abcd", "dcba", 3, 3},
        {"replaced", "abc", "xyz", 3, 3},
        {"interleaved", "aceg", "abcdefgh", 0, 4},
        {"ends kept, middle replaced", "abcde", "abxde", 1, 1},
        {"ends kept, middle reversed", "abcdef", "adcbef", 2, 2},
        {"ends kept, one moved across", "abcdef", "acdbef", 1, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Model model;
        // Fatal mode stops the test at the first inconsistent signal or index answer during either
        // setRows call.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setRows(rowsOf(c.before));
        // Attached after the first setRows, so only the change from before to after is counted.
        Mirror mirror(model);
        model.setRows(rowsOf(c.after));
        EXPECT_EQ(model.rows(), rowsOf(c.after));
        EXPECT_EQ(mirror.rows, rowsOf(c.after));
        EXPECT_EQ(mirror.resets, 0);
        EXPECT_EQ(mirror.removedRows, c.removed);
        EXPECT_EQ(mirror.insertedRows, c.inserted);
        // All values are 0 in both lists, so a kept key never counts as a changed row.
        EXPECT_EQ(mirror.changedRows, 0);
    }
}

TEST(KeyedListModel, ChangedValuesEmitDataChangedInRanges)
{
    Model model;
    model.setRows(rowsOf("abcdef"));
    Mirror mirror(model);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    std::vector<Row> next = rowsOf("abcdef");
    // Rows 1, 2 and 5 get a new value with unchanged keys. Adjacent b and c share one range and f
    // stands alone, which gives the two signals.
    next[1].value = next[2].value = next[5].value = 7;
    model.setRows(next);
    EXPECT_EQ(mirror.rows, next);
    ASSERT_EQ(changed.count(), 2); // b-c, then f
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 2);
    EXPECT_EQ(changed[1][0].toModelIndex().row(), 5);
    // Equal keys in the same order mean no row is removed or inserted, only changed.
    EXPECT_EQ(mirror.removedRows + mirror.insertedRows, 0);
}

TEST(KeyedListModel, PersistentIndexFollowsItsRow)
{
    Model model;
    model.setRows(rowsOf("abcde"));
    // The index points at "d", row 3 of abcde.
    const QPersistentModelIndex d = model.index(3);
    // x and y are inserted on top and c is dropped, so d moves to row 4.
    model.setRows(rowsOf("xyabde"));
    ASSERT_TRUE(d.isValid());
    EXPECT_EQ(d.row(), 4);
    // d is gone from the new list, so its persistent index becomes invalid.
    model.setRows(rowsOf("xyab"));
    EXPECT_FALSE(d.isValid());
}

// Two rows share key "a". Only the final lists are checked, not the counts, so the rows must still
// come out right when keys repeat.
TEST(KeyedListModel, RepeatedKeysStillGiveTheNewList)
{
    Model model;
    model.setRows(rowsOf("aab"));
    Mirror mirror(model);
    model.setRows(rowsOf("baab"));
    EXPECT_EQ(model.rows(), rowsOf("baab"));
    EXPECT_EQ(mirror.rows, rowsOf("baab"));
}

} // namespace
} // namespace tovi::app
