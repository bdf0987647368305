#pragma once
// The quick-send window's decisions, kept out of the widgets: which keys the window takes, when
// Send is possible, the texts of the button, chip and placeholders, the picker's items and what
// "Pre-fill from clipboard" does with the clipboard's text. Pure; any thread.
#include "core/quicksend/QuickSend.hpp"

#include <QList>
#include <QString>

#include <optional>

namespace tovi::app::quicksendwindow {

enum class KeyAction { pass, close, send };

// Escape with any modifiers closes; Return with Ctrl (others allowed) sends; keypad Enter and
// everything else pass.
KeyAction keyAction(int key, Qt::KeyboardModifiers modifiers);

// The prompt the Send button and Ctrl+Return send: the draft trimmed of white space and line
// breaks; nothing while streaming or when that is empty.
std::optional<QString> promptToSend(const QString& draft, bool isStreaming);

bool promptPlaceholderVisible(const QString& draft); // only while exactly empty
bool responsePlaceholderVisible(const QString& response, bool isStreaming);
QString sendLabel(bool isStreaming);      // "Sending…" or "Send"
QString toolChipText(qsizetype toolUses); // "" hides the chip

// One picker row: "Auto" (no path), a separator, or a project.
struct PickerItem {
    enum class Kind { automatic, separator, project } kind;
    QString label;
    std::optional<QString> path;
    friend bool operator==(const PickerItem&, const PickerItem&) = default;
};
QList<PickerItem> pickerItems(const QList<QuickSendProject>& projects);

// The new draft after "Pre-fill from clipboard": the clipboard's text unchanged when there is a
// non-empty one, else nothing (the draft stays).
std::optional<QString> prefilledDraft(const std::optional<QString>& clipboardText);

inline constexpr const char* kHeaderHint = "Ctrl+\u23CE send \u00B7 ESC close";
inline constexpr const char* kPromptPlaceholder = "What should Claude do?";
inline constexpr const char* kResponsePlaceholder = "Response will appear here.";

} // namespace tovi::app::quicksendwindow
