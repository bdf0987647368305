#pragma once
// The "Quick Send" window: a fixed 540x480, always-light window in which the user writes a
// prompt, optionally picks a project folder, sends it to the running daemon through QuickSend and
// watches the answer stream in. The window itself lives as long as the registry keeps it; its
// content is built each time it is shown and dropped when it is hidden, so each opening starts
// with fresh view state (the editor focused, one project refresh) over the long-lived model.
// Escape cancels the model's stream and closes; closing by the title bar leaves it streaming.
// GUI thread.
#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QPlainTextEdit;

namespace tovi::app {

class QuickSend;
class QuickSendContent;
class QuickSendPrimaryButton;
class QuickSendKeyCatcher;

class QuickSendWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kSize{540, 480};

    explicit QuickSendWindow(QuickSend& model, QWidget* parent = nullptr);
    ~QuickSendWindow() override;

    // The content while shown, else null.
    QuickSendContent* content() const { return m_content.data(); }
    // Closes the window as its close button would, after cancelling the stream (Escape).
    void cancelAndClose();
    // The send shared by the Send button and Ctrl+Return.
    void sendPrompt();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QuickSend& m_model;
    QPointer<QuickSendContent> m_content;
    QuickSendKeyCatcher* m_keys;
};

// What one opening of the window shows. Built by QuickSendWindow; public for tests.
class QuickSendContent : public QWidget {
    Q_OBJECT
public:
    QuickSendContent(QuickSend& model, QuickSendWindow& window);

    QPlainTextEdit* editor() const { return m_editor; }
    QLabel* promptPlaceholder() const { return m_promptPlaceholder; }
    QComboBox* picker() const { return m_picker; }
    QuickSendPrimaryButton* sendButton() const { return m_send; }
    QWidget* spinner() const { return m_spinner; }
    QLabel* toolChip() const { return m_toolChip; }
    QLabel* errorLabel() const { return m_error; }
    QPlainTextEdit* responseView() const { return m_response; }
    QLabel* responsePlaceholder() const { return m_responsePlaceholder; }

    // The appearance handler: focus the editor; the first time, start the project refresh.
    void appeared();
    // "Pre-fill from clipboard".
    void prefillFromClipboard();

private:
    QWidget* createHeader();
    QWidget* createPromptField();
    QWidget* createToolbar();
    QWidget* createStatusStrip();
    QWidget* createResponseArea();
    void syncDraft();
    void syncPicker();
    void syncStreaming();
    void syncTools();
    void syncError();
    void syncResponse();
    void appendTail();
    void scrollToEnd();
    void choosePickerIndex(int index);

    QuickSend& m_model;
    QuickSendWindow& m_window;
    QPlainTextEdit* m_editor = nullptr;
    QLabel* m_promptPlaceholder = nullptr;
    QComboBox* m_picker = nullptr;
    QuickSendPrimaryButton* m_send = nullptr;
    QWidget* m_prefill = nullptr;
    QWidget* m_spinner = nullptr;
    QLabel* m_toolChip = nullptr;
    QLabel* m_error = nullptr;
    QPlainTextEdit* m_response = nullptr;
    QLabel* m_responsePlaceholder = nullptr;
    qsizetype m_shownResponse = 0; // characters of the response already in the view
    bool m_didLoadProjects = false;
    bool m_syncingPicker = false;
    bool m_appendQueued = false;
};

} // namespace tovi::app
