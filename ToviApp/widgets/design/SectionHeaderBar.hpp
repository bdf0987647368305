#pragma once
// The heading of a section: the title (22 semibold, -0.4 tracking) and, when present, the
// subtitle under it (an empty subtitle still takes its line), flexible space, then the
// section's own controls. Padded 24 left and right, 30 above, 18 below. GUI thread.
#include <QWidget>

#include <optional>

namespace tovi::app {

class ThemedLabel;

class SectionHeaderBar : public QWidget {
    Q_OBJECT
public:
    // `trailing` (may be null) becomes the bar's child.
    SectionHeaderBar(const QString& title, const std::optional<QString>& subtitle, QWidget* trailing = nullptr,
                     QWidget* parent = nullptr);

    ThemedLabel* titleLabel() const { return m_title; }
    ThemedLabel* subtitleLabel() const { return m_subtitle; } // null when absent

private:
    ThemedLabel* m_title;
    ThemedLabel* m_subtitle = nullptr;
};

} // namespace tovi::app
