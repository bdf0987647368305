#pragma once
// What the list benchmarks share: a search typed one key at a time and erased, each keystroke
// timed until the window is laid out and painted, and the stock Qt list they are set beside (a
// QListView with uniform item sizes over a QSortFilterProxyModel on the same rows, 1080x700).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

namespace tovi::bench {

// The whole process's CPU time (the GUI thread and any pool thread a keystroke wakes).
inline double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Types `typed` one key at a time into `field`, then erases it; each keystroke until `window` is
// laid out and painted (the list's delayed layout runs in the events processed). Prints the mean
// and worst wall time and the mean CPU time of the process, as "<who>_keystroke_…".
inline void typeAndErase(const char* who, const QString& typed, QLineEdit* field, QWidget& window)
{
    double total = 0;
    double worst = 0;
    double cpu = 0;
    int keys = 0;
    auto keystroke = [&](const QString& text) {
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = processCpuMs();
        field->setText(text);
        QCoreApplication::processEvents();
        window.repaint();
        const double spent = double(timer.nsecsElapsed()) / 1e6;
        cpu += processCpuMs() - cpuBefore;
        total += spent;
        worst = std::max(worst, spent);
        ++keys;
    };
    for (int i = 1; i <= typed.size(); ++i)
        keystroke(typed.left(i));
    for (int i = typed.size() - 1; i >= 0; --i)
        keystroke(typed.left(i));
    std::printf("%s_keystroke_mean_ms %.2f\n", who, total / keys);
    std::printf("%s_keystroke_worst_ms %.2f\n", who, worst);
    std::printf("%s_keystroke_cpu_mean_ms %.2f\n", who, cpu / keys);
}

// The stock list over `rows`, shown and painted; its search field is `field()`.
class StockSearchWindow {
public:
    explicit StockSearchWindow(const QStringList& rows)
    {
        auto* layout = new QVBoxLayout(&m_window);
        m_field = new QLineEdit;
        layout->addWidget(m_field);
        auto* list = new QListView;
        auto* source = new QStringListModel(rows, &m_window);
        auto* proxy = new QSortFilterProxyModel(&m_window);
        proxy->setSourceModel(source);
        proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
        list->setModel(proxy);
        list->setUniformItemSizes(true);
        layout->addWidget(list);
        QObject::connect(m_field, &QLineEdit::textChanged, proxy, &QSortFilterProxyModel::setFilterFixedString);
        m_window.resize(1080, 700);
        m_window.show();
        QCoreApplication::processEvents();
        m_window.repaint();
    }

    QWidget& window() { return m_window; }
    QLineEdit* field() const { return m_field; }

private:
    QWidget m_window;
    QLineEdit* m_field = nullptr;
};

} // namespace tovi::bench
