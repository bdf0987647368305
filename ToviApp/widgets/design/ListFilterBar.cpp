/*
 * Builds a row holding the search field and, optionally, filter tabs. The field's textChanged is
 * forwarded as queryChanged. Each tab's callback first marks itself selected through select() and
 * then emits tabChosen with its index.
 */
#include "widgets/design/ListFilterBar.hpp"

#include "widgets/design/SearchField.hpp"
#include "widgets/design/TFilterTab.hpp"

#include <QHBoxLayout>

namespace tovi::app {

ListFilterBar::ListFilterBar(const QString& placeholder, const QStringList& tabs, int selected, QWidget* parent)
    : QWidget(parent)
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(10);
    m_search = new SearchField(placeholder);
    connect(m_search, &SearchField::textChanged, this, &ListFilterBar::queryChanged);
    m_row->addWidget(m_search, 1);
    // With no tabs, the row holds only the field and gets no stretch after it.
    if (tabs.isEmpty())
        return;
    m_row->addStretch(0); // past the field's maximum width
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    for (int i = 0; i < tabs.size(); ++i) {
        // i is captured by value, so each tab reports its own index; a `selected` value out of
        // range leaves every tab unselected.
        auto* tab = new TFilterTab(tabs[i], i == selected, [this, i] {
            select(i);
            Q_EMIT tabChosen(i);
        });
        m_tabs.push_back(tab);
        row->addWidget(tab);
    }
    m_row->addLayout(row);
}

void ListFilterBar::select(int index)
{
    // Every tab is set, not only the new one, so at most the matching tab stays selected; an index
    // out of range clears them all.
    for (std::size_t i = 0; i < m_tabs.size(); ++i)
        m_tabs[i]->setSelected(int(i) == index);
}

} // namespace tovi::app
