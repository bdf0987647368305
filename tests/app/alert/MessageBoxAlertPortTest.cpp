/*
 * Tests MessageBoxAlertPort against a live QApplication. Each test shows an alert built from a
 * title, a text, button labels and two indices, then finds the visible box with openBox and acts
 * on it with a click, a key or the returned handle. The callback pushes every answer into a
 * vector, so a test can check which index arrived and how often. The first two tests show that the
 * fourth field picks the default button and that Escape answers the fifth.
 */
#include "widgets/MessageBoxAlertPort.hpp"

#include "support/app/Screenshot.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace tovi::app {
namespace {

QMessageBox* openBox()
{
    // Runs pending events first, so a box the port has just opened counts as visible; returns the
    // first visible box, or nullptr once none is left.
    QApplication::processEvents();
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

QPushButton* buttonWithText(QMessageBox* box, const QString& text)
{
    // Matches the exact label; nullptr when no button carries it.
    for (QAbstractButton* button : box->buttons())
        if (button->text() == text)
            return qobject_cast<QPushButton*>(button);
    return nullptr;
}

TEST(MessageBoxAlertPort, ShowsMarkupLiterallyAndReturnsAtOnce)
{
    MessageBoxAlertPort port;
    std::vector<int> answers;
    auto handle = port.show({QStringLiteral("Pair <i>phone</i>?"), QStringLiteral("<b>x</b> wants to pair"),
                             {QStringLiteral("Deny"), QStringLiteral("Allow")}, 1, 0},
                            [&](int button) { answers.push_back(button); });
    QMessageBox* box = openBox();
    ASSERT_NE(box, nullptr);
    // Non-modal and still unanswered: show returns before any answer exists.
    EXPECT_FALSE(box->isModal());
    EXPECT_TRUE(answers.empty());

    QStringList shown;
    for (QLabel* label : box->findChildren<QLabel*>()) {
        // Labels with no text are skipped; every other label must be plain text, so the markup in
        // title and text appears literally.
        if (label->text().isEmpty())
            continue;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        shown << label->text();
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("<b>x</b> wants to pair"))) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Pair <i>phone</i>?")));
    EXPECT_EQ(box->defaultButton(), buttonWithText(box, QStringLiteral("Allow")));
    tovi::app::testing::saveScreenshot(*box, QStringLiteral("alert"), QStringLiteral("plain-text-alert"));

    QTest::mouseClick(buttonWithText(box, QStringLiteral("Allow")), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(answers, std::vector<int>{1});
    // Closing an answered alert must not add a second answer.
    handle->close(); // after the answer: nothing more
    EXPECT_EQ(answers, std::vector<int>{1});
}

TEST(MessageBoxAlertPort, EscapeAnswersTheEscapeButtonOnce)
{
    MessageBoxAlertPort port;
    std::vector<int> answers;
    port.show({QStringLiteral("t"), QStringLiteral("x"), {QStringLiteral("Cancel"), QStringLiteral("OK")}, 1, 0},
              [&](int button) { answers.push_back(button); });
    QMessageBox* box = openBox();
    ASSERT_NE(box, nullptr);
    QTest::keyClick(box, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(answers, std::vector<int>{0});
}

TEST(MessageBoxAlertPort, ClosingThroughTheHandleAnswersNoAnswer)
{
    MessageBoxAlertPort port;
    std::vector<int> answers;
    // One button and an escape index of -1.
    auto handle = port.show({QStringLiteral("t"), QStringLiteral("x"), {QStringLiteral("OK")}, 0, -1},
                            [&](int button) { answers.push_back(button); });
    ASSERT_NE(openBox(), nullptr);
    handle->close();
    QApplication::processEvents();
    // Closing through the handle gives exactly one kNoAnswer; a second close and a raise after the
    // box is gone add nothing.
    EXPECT_EQ(answers, std::vector<int>{AlertPort::kNoAnswer});
    EXPECT_EQ(openBox(), nullptr);
    handle->close();
    handle->raise(); // the box is gone: both do nothing
    EXPECT_EQ(answers.size(), 1u);
}

} // namespace
} // namespace tovi::app
