/*
 * Implements the window's decisions as free functions over plain values, so each result depends
 * only on its arguments. The widgets call them on key presses, draft changes and project-list
 * changes, then apply what they return.
 */
#include "core/quicksend/QuickSendWindowModel.hpp"

namespace tovi::app::quicksendwindow {

KeyAction keyAction(int key, Qt::KeyboardModifiers modifiers)
{
    // Escape is tested first, so it closes whatever modifiers are held. Return counts only with
    // Ctrl held and no keypad flag, so Shift+Ctrl+Return still sends.
    if (key == Qt::Key_Escape)
        return KeyAction::close;
    // Qt::Key_Enter is the keypad's key: it is left to the editor.
    if (key == Qt::Key_Return && modifiers.testFlag(Qt::ControlModifier) && !modifiers.testFlag(Qt::KeypadModifier))
        return KeyAction::send;
    return KeyAction::pass;
}

std::optional<QString> promptToSend(const QString& draft, bool isStreaming)
{
    if (isStreaming)
        return std::nullopt;
    // trimmed() also drops line breaks, so a draft of only newlines or spaces sends nothing.
    const QString prompt = draft.trimmed();
    if (prompt.isEmpty())
        return std::nullopt;
    return prompt;
}

bool promptPlaceholderVisible(const QString& draft) { return draft.isEmpty(); }

// Hidden while a run streams, even before any text has arrived.
bool responsePlaceholderVisible(const QString& response, bool isStreaming) { return response.isEmpty() && !isStreaming; }

QString sendLabel(bool isStreaming) { return isStreaming ? QStringLiteral("Sending\u2026") : QStringLiteral("Send"); }

QString toolChipText(qsizetype toolUses)
{
    // Zero or a negative count gives the empty text that hides the chip; 1 gives "1 tool used", 3
    // gives "3 tools used".
    if (toolUses <= 0)
        return {};
    return QString::number(toolUses) + (toolUses == 1 ? QStringLiteral(" tool used") : QStringLiteral(" tools used"));
}

QList<PickerItem> pickerItems(const QList<QuickSendProject>& projects)
{
    // Auto always comes first with no path. The separator is added only when a project follows, so
    // an empty list yields the single Auto row.
    QList<PickerItem> items{{PickerItem::Kind::automatic, QStringLiteral("Auto"), std::nullopt}};
    if (projects.isEmpty())
        return items;
    items.append({PickerItem::Kind::separator, {}, std::nullopt});
    for (const QuickSendProject& project : projects)
        items.append({PickerItem::Kind::project, project.name, project.path});
    return items;
}

std::optional<QString> prefilledDraft(const std::optional<QString>& clipboardText)
{
    // A clipboard of only white space is still returned unchanged.
    if (!clipboardText || clipboardText->isEmpty())
        return std::nullopt;
    return clipboardText;
}

} // namespace tovi::app::quicksendwindow
