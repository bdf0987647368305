#pragma once
// The archive sections' search field: a magnifying glass, a borderless editor with a placeholder
// and, while there is text, a clear symbol; padded 8, 28 high, on an elevated rounded rectangle
// (radius 5) outlined in the hairline colour, in ember at 0.6 opacity while the editor has the
// focus. GUI thread.
#include <QWidget>

class QLineEdit;

namespace tovi::app {

class SearchField : public QWidget {
    Q_OBJECT
public:
    SearchField(const QString& placeholder, QWidget* parent = nullptr);

    QLineEdit* editor() const { return m_editor; }
    QWidget* clearButton() const { return m_clear; }
    QString text() const;
    bool isOutlineEmber() const { return m_focused; }
    // Puts the keyboard focus in the editor (the Ctrl+F request).
    void focusEditor();

    // Paints the field's frame over all of `widget`, for search rows that lay out their own content.
    static void paintFrame(QWidget& widget, bool focused);

Q_SIGNALS:
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_editor;
    QWidget* m_clear;
    bool m_focused = false;
};

} // namespace tovi::app
