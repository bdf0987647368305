#pragma once
// The panel shown in place of an empty list: a dot grid fills it, and centred in front a column
// at most 360 wide: the symbol (28, tertiary), the headline (15 semibold) 12 below, the proof
// (centred lines, wrapped, never cut) 4 below, and only when both a label and an action are
// given a secondary button 16 below. GUI thread.
#include <QWidget>

#include <functional>
#include <optional>

namespace tovi::app {

class DotGrid;
class SymbolView;
class TSecondaryButton;
class ThemedLabel;

class TEmptyState : public QWidget {
    Q_OBJECT
public:
    TEmptyState(const QString& icon, const QString& headline, const QString& proof,
                const std::optional<QString>& actionLabel = std::nullopt, std::function<void()> action = nullptr,
                QWidget* parent = nullptr);

    QWidget* column() const { return m_column; }
    ThemedLabel* headlineLabel() const { return m_headline; }
    ThemedLabel* proofLabel() const { return m_proof; }
    TSecondaryButton* button() const { return m_button; } // null without label and action
    DotGrid* dotGrid() const { return m_grid; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int columnHeightFor(int width) const;
    int layoutColumn(int width, bool apply) const;

    DotGrid* m_grid;
    QWidget* m_column;
    SymbolView* m_symbol = nullptr;
    ThemedLabel* m_headline;
    ThemedLabel* m_proof;
    TSecondaryButton* m_button = nullptr;
};

} // namespace tovi::app
