#pragma once
// One archived run in a note's history: a header strip (outcome tick, time · project · duration ·
// tokens, a chevron) that opens and closes the item, and when open the prompt, the answer as
// Markdown with the tool summary and a copy control, and the run's deliverables with open and
// show-in-folder buttons (through the deliverable opener). The answer is parsed once, when the
// item is built. Archive text is plain text. GUI thread.
#include "store/NoteRun.hpp"

#include <QWidget>

#include <optional>

namespace tovi::app {

class Clock;
class DeliverableOpener;
class DesktopPort;
class MarkdownText;
class ThemedLabel;
class SymbolView;

class RunTimelineItem : public QWidget {
    Q_OBJECT
public:
    RunTimelineItem(const NoteRun& run, bool expandedInitially, DeliverableOpener& opener, DesktopPort& desktop,
                    Clock& clock, QWidget* parent = nullptr);

    bool isOpen() const { return m_expanded.value_or(m_expandedInitially); }
    void toggle();
    void copyResponse();
    bool isShowingCopied() const { return m_copied; }
    const NoteRun& run() const { return m_run; }

private:
    QWidget* createMetaStrip();
    QWidget* createPromptBlock();
    QWidget* createResponseBlock();
    QWidget* createDeliverablesBlock();
    void setCopied(bool copied);

    const NoteRun m_run;
    const bool m_expandedInitially;
    std::optional<bool> m_expanded;
    bool m_copied = false;
    DeliverableOpener& m_opener;
    DesktopPort& m_desktop;
    Clock& m_clock;
    QWidget* m_chevron = nullptr;
    QWidget* m_body = nullptr;
    SymbolView* m_copyIcon = nullptr;
    ThemedLabel* m_copyLabel = nullptr;
};

} // namespace tovi::app
