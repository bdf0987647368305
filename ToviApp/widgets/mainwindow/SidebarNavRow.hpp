#pragma once
// One section row of the main window's sidebar, 30 high: the section's symbol in an 18-wide
// frame, its title, and its badge at the trailing edge. Selected: ember symbol, medium primary
// title, ember badge, selection fill and a 2×15 ember accent bar 5 to the left of the row
// (drawn by a sibling widget, since the row's padding leaves that space outside it). GUI thread.
#include "core/mainwindow/MainSection.hpp"
#include "widgets/style/HoverRow.hpp"

#include <QPointer>

#include <functional>
#include <optional>

namespace tovi::app {

class SymbolView;
class ThemedLabel;

class SidebarNavRow final : public HoverRow {
    Q_OBJECT
public:
    static constexpr int kHeight = 30;
    static constexpr int kAccentWidth = 2;
    static constexpr int kAccentHeight = 15;
    static constexpr int kAccentOffset = -5;

    SidebarNavRow(MainSection section, bool selected, std::optional<QString> badge, std::function<void()> action,
                  QWidget* parent);
    ~SidebarNavRow() override;

    MainSection section() const { return m_section; }
    void setSelectedSection(bool selected);
    void setBadge(const std::optional<QString>& badge);
    std::optional<QString> badge() const;
    QWidget* accentBar() const { return m_accent; }
    ThemedLabel* titleLabel() const { return m_title; }

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void restyle();
    void placeAccent();

    MainSection m_section;
    SymbolView* m_symbol = nullptr;
    ThemedLabel* m_title = nullptr;
    ThemedLabel* m_badge = nullptr;
    QPointer<QWidget> m_accent;
};

} // namespace tovi::app
