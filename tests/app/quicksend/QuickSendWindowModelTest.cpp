// The quick-send window's decisions as tables: keys, when a prompt goes out, the labels, the
// picker's items and the clipboard pre-fill.
#include "core/quicksend/QuickSendWindowModel.hpp"

#include <gtest/gtest.h>

namespace tovi::app {
namespace {

using namespace quicksendwindow;

// Escape closes whatever the modifiers; Return sends only with Control, extra Shift allowed; plain
// or Shift Return and keypad Enter, even with Control, pass to the editor, as do other Control
// shortcuts.
TEST(QuickSendWindowModel, KeyTable)
{
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        KeyAction want;
    };
    const Case kCases[] = {
        {"Escape", Qt::Key_Escape, Qt::NoModifier, KeyAction::close},
        {"Shift+Escape", Qt::Key_Escape, Qt::ShiftModifier, KeyAction::close},
        {"Ctrl+Alt+Escape", Qt::Key_Escape, Qt::ControlModifier | Qt::AltModifier, KeyAction::close},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, KeyAction::send},
        {"Ctrl+Shift+Return", Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, KeyAction::send},
        {"Return", Qt::Key_Return, Qt::NoModifier, KeyAction::pass},
        {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, KeyAction::pass},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, KeyAction::pass},
        {"Ctrl+keypad Enter", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, KeyAction::pass},
        {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, KeyAction::pass},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keyAction(c.key, c.modifiers), c.want);
    }
}

TEST(QuickSendWindowModel, PromptToSendIsTrimmedAndNeverBlankOrWhileStreaming)
{
    // Both ends are trimmed, inner text kept.
    EXPECT_EQ(promptToSend(QStringLiteral("  fix the build \n"), false), QStringLiteral("fix the build"));
    // Whitespace-only, empty and any text while streaming all give nullopt, so no send starts
    // then.
    EXPECT_EQ(promptToSend(QStringLiteral(" \n\t"), false), std::nullopt);
    EXPECT_EQ(promptToSend(QString(), false), std::nullopt);
    EXPECT_EQ(promptToSend(QStringLiteral("go"), true), std::nullopt);
}

TEST(QuickSendWindowModel, LabelsAndPlaceholders)
{
    // The prompt placeholder shows only for truly empty text; whitespace counts as content.
    EXPECT_TRUE(promptPlaceholderVisible(QString()));
    EXPECT_FALSE(promptPlaceholderVisible(QStringLiteral("  ")));
    // The response placeholder hides while streaming or once any text exists.
    EXPECT_TRUE(responsePlaceholderVisible(QString(), false));
    EXPECT_FALSE(responsePlaceholderVisible(QString(), true));
    EXPECT_FALSE(responsePlaceholderVisible(QStringLiteral("x"), false));
    EXPECT_EQ(sendLabel(true), QStringLiteral("Sending\u2026"));
    EXPECT_EQ(sendLabel(false), QStringLiteral("Send"));
    // Zero tools gives an empty chip text; one tool takes the singular.
    EXPECT_EQ(toolChipText(0), QString());
    EXPECT_EQ(toolChipText(1), QStringLiteral("1 tool used"));
    EXPECT_EQ(toolChipText(3), QStringLiteral("3 tools used"));
}

TEST(QuickSendWindowModel, PickerHasAutoThenProjectsAfterASeparator)
{
    using Kind = PickerItem::Kind;
    // With no projects the picker holds Auto alone, with no separator.
    EXPECT_EQ(pickerItems({}), (QList<PickerItem>{{Kind::automatic, QStringLiteral("Auto"), std::nullopt}}));
    const QList<PickerItem> items = pickerItems({{QStringLiteral("shop"), QStringLiteral("/r/shop")},
                                                 {QStringLiteral("api"), QStringLiteral("/r/api")}});
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0].kind, Kind::automatic);
    EXPECT_EQ(items[1].kind, Kind::separator);
    EXPECT_EQ(items[2], (PickerItem{Kind::project, QStringLiteral("shop"), QStringLiteral("/r/shop")}));
    EXPECT_EQ(items[3], (PickerItem{Kind::project, QStringLiteral("api"), QStringLiteral("/r/api")}));
}

TEST(QuickSendWindowModel, PrefillTakesNonEmptyTextUnchanged)
{
    // Pre-fill keeps whitespace, even a lone space; only empty or missing clipboard text gives
    // nullopt.
    EXPECT_EQ(prefilledDraft(QStringLiteral("  keep\nblanks  ")), QStringLiteral("  keep\nblanks  "));
    EXPECT_EQ(prefilledDraft(QStringLiteral(" ")), QStringLiteral(" "));
    EXPECT_EQ(prefilledDraft(QString()), std::nullopt);
    EXPECT_EQ(prefilledDraft(std::nullopt), std::nullopt);
}

} // namespace
} // namespace tovi::app
