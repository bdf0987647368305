#pragma once
// A flat list model of rows that each carry a key, brought to a new list by setRows() through
// row removals, insertions and changes, never a reset: rows whose key stays keep their place in
// the view, so selection, scroll position, hover and open menus survive. A row whose key moved
// relative to its neighbours is removed and inserted again; a row with the same key and a
// different value emits dataChanged. Keys should be unique; a repeated key is treated as another
// row. GUI thread.
//
// `Row` is copyable and equality-comparable; `keyOf(row)` returns something convertible to
// std::string_view that lives as long as the row.
#include <QAbstractListModel>
#include <QByteArrayView>
#include <QHash>

#include <algorithm>
#include <functional>
#include <string_view>
#include <vector>

namespace tovi::app {

template<class Row>
class KeyedListModel : public QAbstractListModel {
public:
    using KeyOf = std::function<std::string_view(const Row&)>;

    explicit KeyedListModel(KeyOf keyOf, QObject* parent = nullptr)
        : QAbstractListModel(parent)
        , m_keyOf(std::move(keyOf))
    {
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    const std::vector<Row>& rows() const { return m_rows; }
    const Row* rowAt(int row) const
    {
        return row >= 0 && std::size_t(row) < m_rows.size() ? &m_rows[std::size_t(row)] : nullptr;
    }

    void setRows(std::vector<Row> next)
    {
        // Where each old row's key sits in the new list (-1: gone). Rows whose keys match at both
        // ends need no lookup: a landing row or a narrowed search leaves most of them in place.
        const std::size_t oldSize = m_rows.size();
        const std::size_t newSize = next.size();
        std::size_t head = 0;
        while (head < oldSize && head < newSize && m_keyOf(m_rows[head]) == m_keyOf(next[head]))
            ++head;
        std::size_t tail = 0;
        while (tail < oldSize - head && tail < newSize - head
               && m_keyOf(m_rows[oldSize - 1 - tail]) == m_keyOf(next[newSize - 1 - tail]))
            ++tail;
        std::vector<int> target(oldSize, -1);
        for (std::size_t i = 0; i < head; ++i)
            target[i] = int(i);
        for (std::size_t i = 0; i < tail; ++i)
            target[oldSize - 1 - i] = int(newSize - 1 - i);
        if (head + tail < oldSize && head + tail < newSize) {
            QHash<QByteArrayView, int> position; // open addressing: no allocation per row
            position.reserve(qsizetype(newSize - head - tail));
            for (std::size_t i = newSize - tail; i-- > head;) // backwards: the first of a repeated key wins
                position.insert(viewOf(m_keyOf(next[i])), int(i));
            for (std::size_t i = head; i < oldSize - tail; ++i) {
                const auto it = position.constFind(viewOf(m_keyOf(m_rows[i])));
                if (it != position.cend())
                    target[i] = it.value();
            }
        }
        // The rows that stay are the longest run of old rows already in their new order (all of
        // the matching ends, as every other target lies between them); every other old row goes.
        std::vector<bool> keep(oldSize, false);
        std::fill(keep.begin(), keep.begin() + std::ptrdiff_t(head), true);
        std::fill(keep.end() - std::ptrdiff_t(tail), keep.end(), true);
        markLongestIncreasing(target, head, oldSize - tail, keep);
        for (int last = int(m_rows.size()) - 1; last >= 0;) {
            if (keep[std::size_t(last)]) {
                --last;
                continue;
            }
            int first = last;
            while (first > 0 && !keep[std::size_t(first - 1)])
                --first;
            beginRemoveRows({}, first, last);
            m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
            endRemoveRows();
            last = first - 1;
        }
        // The rows left are in the new order: insert what is missing between them and update the
        // values that changed.
        std::vector<std::pair<int, int>> changed;
        for (std::size_t j = 0; j < next.size();) {
            if (j < m_rows.size() && m_keyOf(m_rows[j]) == m_keyOf(next[j])) {
                if (!(m_rows[j] == next[j])) {
                    m_rows[j] = next[j];
                    if (!changed.empty() && changed.back().second == int(j) - 1)
                        changed.back().second = int(j);
                    else
                        changed.emplace_back(int(j), int(j));
                }
                ++j;
                continue;
            }
            std::size_t end = j + 1;
            const std::string_view resume = j < m_rows.size() ? m_keyOf(m_rows[j]) : std::string_view();
            const bool atEnd = j >= m_rows.size();
            while (end < next.size() && (atEnd || m_keyOf(next[end]) != resume))
                ++end;
            beginInsertRows({}, int(j), int(end) - 1);
            m_rows.insert(m_rows.begin() + std::ptrdiff_t(j), next.begin() + std::ptrdiff_t(j),
                          next.begin() + std::ptrdiff_t(end));
            endInsertRows();
            j = end;
        }
        for (const auto& [first, last] : changed)
            Q_EMIT dataChanged(index(first), index(last));
    }

    // Every row drawn anew (a reference time that the rows' texts depend on moved).
    void refreshAll()
    {
        if (!m_rows.empty())
            Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
    }

private:
    static QByteArrayView viewOf(std::string_view key) { return QByteArrayView(key.data(), qsizetype(key.size())); }

    // Marks in `keep` a longest strictly increasing subsequence of the non-negative entries of
    // values[from, to).
    static void markLongestIncreasing(const std::vector<int>& values, std::size_t from, std::size_t to,
                                      std::vector<bool>& keep)
    {
        std::vector<int> tails; // index into values of the smallest tail of each length
        std::vector<int> before(values.size(), -1);
        for (std::size_t i = from; i < to; ++i) {
            if (values[i] < 0)
                continue;
            const auto slot = std::lower_bound(tails.begin(), tails.end(), values[i],
                                               [&values](int at, int value) { return values[std::size_t(at)] < value; });
            if (slot != tails.begin())
                before[i] = *(slot - 1);
            if (slot == tails.end())
                tails.push_back(int(i));
            else
                *slot = int(i);
        }
        for (int at = tails.empty() ? -1 : tails.back(); at >= 0; at = before[std::size_t(at)])
            keep[std::size_t(at)] = true;
    }

    KeyOf m_keyOf;
    std::vector<Row> m_rows;
};

} // namespace tovi::app
