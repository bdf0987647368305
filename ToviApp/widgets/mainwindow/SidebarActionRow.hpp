#pragma once
// A footer row of the main window's sidebar, 32 high: an icon in the row's tint (18-wide frame),
// the label, and a key hint at the trailing edge, at least 8 after the label: a hint a little
// too wide for the row (a long hot key in a wide font) closes up its letters by up to 0.6 each;
// one that still does not fit is not shown cut but left out, and the row's tooltip names the key.
// Hover fill under the pointer. GUI thread.
#include "widgets/style/HoverRow.hpp"

#include <functional>

namespace tovi::app {

class ThemeColor;
class ThemedLabel;

class SidebarActionRow final : public HoverRow {
    Q_OBJECT
public:
    static constexpr int kHeight = 32;
    static constexpr int kHintGap = 8; // at least this between the label and the hint

    SidebarActionRow(const QString& icon, const QString& label, const QString& hint, const ThemeColor& tint,
                     std::function<void()> action, QWidget* parent = nullptr);

    ThemedLabel* labelView() const { return m_label; }
    ThemedLabel* hintView() const { return m_hint; }
    // Whether the hint is offered at all; when it is not, the row's tooltip is `whyNot`.
    void setHintOffered(bool offered, const QString& whyNot = {});

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHint();
    void showHint(bool fits);

    ThemedLabel* m_label = nullptr;
    ThemedLabel* m_hint = nullptr;
    bool m_hintOffered = true;
    bool m_hintFits = true;
    QString m_whyNot;
};

} // namespace tovi::app
