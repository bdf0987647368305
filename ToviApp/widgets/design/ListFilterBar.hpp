#pragma once
// The archive lists' filter controls in one row, 10 apart: the search field and, when the list
// has any, its filter tabs (2 apart, one selected; a click selects that tab). The field takes the
// row's spare width up to its maximum; the tabs stay at the end. queryChanged() and tabChosen()
// report the user's choice; the caller sizes the field. GUI thread.
#include <QStringList>
#include <QWidget>

#include <vector>

class QHBoxLayout;

namespace tovi::app {

class SearchField;
class TFilterTab;

class ListFilterBar : public QWidget {
    Q_OBJECT
public:
    // `tabs` may be empty (no tabs); `selected` indexes them.
    ListFilterBar(const QString& placeholder, const QStringList& tabs = {}, int selected = 0, QWidget* parent = nullptr);

    SearchField* searchField() const { return m_search; }
    const std::vector<TFilterTab*>& tabs() const { return m_tabs; }
    QHBoxLayout* row() const { return m_row; }
    // Marks tab `index` as the selected one (no signal).
    void select(int index);

Q_SIGNALS:
    void queryChanged(const QString& text);
    void tabChosen(int index);

private:
    QHBoxLayout* m_row;
    SearchField* m_search;
    std::vector<TFilterTab*> m_tabs;
};

} // namespace tovi::app
