#pragma once
// The update window's content over the driver's UpdateViewModel: the current phase's layout
// (header, text, progress, release notes, buttons), rebuilt when the phase or the notes change,
// the progress and byte label updated in place. 460 wide with 24 margins on the canvas colour;
// as a window at least 320 high and as high as the phase needs. A button calls its model action
// when present, else nothing. Data (versions, descriptions, errors) is shown as plain text.
// GUI thread; the model and the desktop port outlive the view.
#include "core/updates/UpdateWindowLayout.hpp"

#include <QWidget>

class QProgressBar;
class QVBoxLayout;

namespace tovi::app {

class DesktopPort;
class HoverControl;
class ReleaseNotesWeb;
class ThemedLabel;

class UpdateWindowView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 460;
    static constexpr int kMinimumHeight = 320;

    UpdateWindowView(UpdateViewModel& model, DesktopPort& desktop, QWidget* parent = nullptr);

    // The height the current phase needs at the window's width (at least kMinimumHeight).
    int neededHeight() const;

    // For tests: what the current layout holds.
    QList<HoverControl*> buttons() const;
    QProgressBar* progressBar() const { return m_progress; }
    ThemedLabel* byteLabel() const { return m_bytes; }
    ThemedLabel* titleLabel() const { return m_title; }
    ThemedLabel* textLabel() const { return m_text; }
    ReleaseNotesWeb* notesWeb() const { return m_notesWeb; }
    QWidget* notesText() const { return m_notesText; }

Q_SIGNALS:
    // After every rebuild, so a window can fit its height.
    void layoutRebuilt();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void updateProgress();
    QWidget* createHeader(const UpdatePhaseLayout& layout);
    QWidget* createNotes();
    QWidget* createButtons(const UpdatePhaseLayout& layout);
    void run(UpdateAction action);

    UpdateViewModel& m_model;
    DesktopPort& m_desktop;
    QVBoxLayout* m_outer;
    QWidget* m_page = nullptr;
    QProgressBar* m_progress = nullptr;
    ThemedLabel* m_bytes = nullptr;
    ThemedLabel* m_title = nullptr;
    ThemedLabel* m_text = nullptr;
    ReleaseNotesWeb* m_notesWeb = nullptr;
    QWidget* m_notesText = nullptr;
};

} // namespace tovi::app
