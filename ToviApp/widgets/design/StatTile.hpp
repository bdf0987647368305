#pragma once
// A figure with its caption on a card of radius 8: a micro label, the value in the large stat
// font (-0.5 tracking, digits rolling upward when it changes) and, when given, the delta in the
// small monospaced font (sage when positive, else tertiary). Padded 14 and 12, as wide as
// offered, at least 76 high and as high as its content, content vertically centred; caption and
// delta wrap in a narrow tile. GUI thread.
#include <QWidget>

#include <optional>

namespace tovi::app {

class MicroLabel;
class RollingText;
class ThemedLabel;

class StatTile : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumHeight = 76;

    StatTile(const QString& label, const QString& value, const std::optional<QString>& delta, bool deltaPositive,
             QWidget* parent = nullptr);

    // Rolls the changed digits (at once with animations off).
    void setValue(const QString& value);
    RollingText* valueText() const { return m_value; }
    ThemedLabel* deltaLabel() const { return m_delta; } // null without a delta

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    RollingText* m_value;
    ThemedLabel* m_delta = nullptr;
};

} // namespace tovi::app
