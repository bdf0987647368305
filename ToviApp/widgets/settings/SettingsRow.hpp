#pragma once
// One row of a settings group: the title (body font, primary text) over an optional detail
// (caption font, tertiary text, selectable; at most two lines, a longer one cut in the middle with
// its whole text as a tooltip), a gap of at least 16, then the row's control; 14 by 10 padding.
// The detail is plain text. GUI thread.
#include <QWidget>

namespace tovi::app {

class ThemedLabel;

class SettingsRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDetailLines = 2;

    SettingsRow(const QString& title, const QString& detail, QWidget* control, QWidget* parent = nullptr);
    void setDetail(const QString& detail);
    QString detail() const; // the whole detail, also when the label shows it cut
    // A detail that may be longer than two lines by nature (a folder, a message from elsewhere);
    // the others are written to fit.
    void setDetailMayBeCut();
    ThemedLabel* detailLabel() const { return m_detail; }
    QWidget* control() const { return m_control; }

private:
    ThemedLabel* m_detail;
    QWidget* m_control;
};

} // namespace tovi::app
