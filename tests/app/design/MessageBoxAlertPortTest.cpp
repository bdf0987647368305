/*
 * Tests MessageBoxAlertPort, which shows an alert as a non-modal QMessageBox, returns a handle at
 * once and later passes the chosen button's index to a callback. It also tests AlertBox::dress,
 * which styles a box. openBox processes pending events and then looks for the visible box among
 * the top-level widgets. Each alert is answered exactly once: a click gives that button's index,
 * Escape gives the escape button, and closing through the handle gives kNoAnswer. After that,
 * close and raise do nothing.
 */
#include "widgets/design/MessageBoxAlertPort.hpp"

#include "core/design/Font.hpp"
#include "core/pairing/LANPairUI.hpp"
#include "support/app/FitCheck.hpp"
#include "support/app/Screenshot.hpp"
#include "widgets/design/AlertBox.hpp"
#include "widgets/style/ThemeScope.hpp"
#include "widgets/style/ToviStyle.hpp"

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
    // show() may leave the box to appear on the next event pass, so events are processed before
    // searching.
    QApplication::processEvents();
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

QPushButton* buttonWithText(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* button : box->buttons())
        if (button->text() == text)
            return qobject_cast<QPushButton*>(button);
    return nullptr;
}

TEST(MessageBoxAlertPort, ShowsMarkupLiterallyAndReturnsAtOnce)
{
    MessageBoxAlertPort port;
    std::vector<int> answers;
    // The fields are title, text and button labels, then 1 for the default button and 0 for the
    // escape button, as the default-button check here and the Escape test show.
    auto handle = port.show({QStringLiteral("Pair <i>phone</i>?"),
                             QStringLiteral("<b>x</b> wants to pair"),
                             {QStringLiteral("Deny"), QStringLiteral("Allow")},
                             1,
                             0},
                            [&](int button) { answers.push_back(button); });
    QMessageBox* box = openBox();
    ASSERT_NE(box, nullptr);
    // The box is non-modal and no answer has arrived yet, so show returned before the user chose
    // anything.
    EXPECT_FALSE(box->isModal());
    EXPECT_TRUE(answers.empty());

    QStringList shown;
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (label->text().isEmpty())
            continue;
        // Every non-empty label must be plain text, so the markup in the title and text appears
        // literally.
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
    // The escape index is 0, so Escape answers "Cancel".
    QTest::keyClick(box, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(answers, std::vector<int>{0});
}

TEST(MessageBoxAlertPort, ClosingThroughTheHandleAnswersNoAnswer)
{
    MessageBoxAlertPort port;
    std::vector<int> answers;
    // An escape index of -1 names no escape button.
    auto handle = port.show({QStringLiteral("t"), QStringLiteral("x"), {QStringLiteral("OK")}, 0, -1},
                            [&](int button) { answers.push_back(button); });
    ASSERT_NE(openBox(), nullptr);
    // Closing through the handle before any choice reports kNoAnswer exactly once and removes the
    // box.
    handle->close();
    QApplication::processEvents();
    EXPECT_EQ(answers, std::vector<int>{AlertPort::kNoAnswer});
    EXPECT_EQ(openBox(), nullptr);
    handle->close();
    handle->raise(); // the box is gone: both do nothing
    EXPECT_EQ(answers.size(), 1u);
}

// The LAN pairing alert as the approver words it (with the requesting address the pairing routes
// add), for a short and a long phone name, in both appearances, with the tests' font and a
// quarter larger: as wide as its title and text up to 480, longer text wrapped, nothing cut,
// and the phone's name whole.
TEST(MessageBoxAlertPort, PairingAlertFitsItsTitleAndText)
{
    // Fixed font families make text widths the same on every machine.
    Font::setFamiliesForTesting("DejaVu Sans", "DejaVu Sans Mono");
    QApplication::setStyle(new ToviStyle);
    struct Case {
        const char* name;
        QString phone;
    };
    const Case kCases[] = {
        {"short", QStringLiteral("Pixel")},
        {"long", QStringLiteral("Ann’s Pixel 8 Pro with the very long name she gave it at the shop")},
    };
    // Two scales, two phone names and two appearances give eight alerts.
    for (double scale : {1.0, 1.25}) {
        testing::ScaledFonts fonts(scale);
        for (const Case& c : kCases) {
            for (const char* appearance : {"light", "dark"}) {
                SCOPED_TRACE(QStringLiteral("%1 %2 x%3").arg(c.name, appearance).arg(scale).toStdString());
                ThemeScope::setProcessAppearance(QString::fromLatin1(appearance));
                MessageBoxAlertPort port;
                const QString text = LANPairUI::alertText(c.phone, QStringLiteral("192.168.178.104"));
                // Both the default and the escape point to index 1, "Reject".
                auto handle = port.show({LANPairUI::alertTitle(c.phone), text, {"Approve", "Reject"}, 1, 1}, [](int) {});
                QMessageBox* box = openBox();
                ASSERT_NE(box, nullptr);
                QApplication::processEvents();
                // These are the object names QMessageBox gives its internal labels.
                auto* title = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
                auto* body = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
                ASSERT_NE(title, nullptr);
                ASSERT_NE(body, nullptr);
                EXPECT_EQ(title->text(), LANPairUI::alertTitle(c.phone)); // never elided
                const int titleWidth = QFontMetrics(title->font()).horizontalAdvance(title->text());
                // Only a title that fits within kMaximumTextWidth is required to stay on one line;
                // a longer title may wrap.
                if (titleWidth <= AlertBox::kMaximumTextWidth) {
                    EXPECT_GE(title->width(), titleWidth); // one line
                }
                // Far wider than Qt's own 204: close to the limit (the text column's margins aside).
                EXPECT_GE(body->width(), AlertBox::kMaximumTextWidth - 20);
                // Longer than that, the text wraps (Qt wraps a title past its own 500 limit).
                EXPECT_LE(body->width(), AlertBox::kMaximumTextWidth + 60);
                // clippedText lists any label text cut off inside the box; an empty list means
                // everything shows whole.
                EXPECT_EQ(testing::clippedText(*box), QStringList());
                // The bundled mark, buttons without icons.
                const auto* icon = box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
                ASSERT_NE(icon, nullptr);
                EXPECT_FALSE(icon->pixmap().isNull());
                for (QAbstractButton* button : box->buttons())
                    EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
                testing::saveScreenshot(box->grab().toImage(), QStringLiteral("fit"),
                                        QStringLiteral("lan-alert-%1-%2%3")
                                            .arg(c.name, appearance,
                                                 scale == 1.0 ? QString() : QStringLiteral("-large-fonts")));
                // Closing and processing events removes this box, so the next iteration's openBox
                // cannot find it.
                handle->close();
                QApplication::processEvents();
            }
        }
    }
    // The process appearance is reset to light so that later tests start from it.
    ThemeScope::setProcessAppearance(QStringLiteral("light"));
}

TEST(AlertBox, DestructiveButtonInRoseAndNoButtonIcons)
{
    QApplication::setStyle(new ToviStyle);
    for (const char* appearance : {"light", "dark"}) {
        SCOPED_TRACE(appearance);
        ThemeScope::setProcessAppearance(QString::fromLatin1(appearance));
        QMessageBox box;
        box.setIcon(QMessageBox::Warning);
        box.setText(QStringLiteral("Delete “Fix login” and its 3 runs?"));
        box.setInformativeText(QStringLiteral("The copy on your phone is not affected."));
        QPushButton* remove = box.addButton(QStringLiteral("Delete from this computer"), QMessageBox::DestructiveRole);
        QPushButton* cancel = box.addButton(QMessageBox::Cancel);
        // Dressing with the destructive button paints that button's text rose, and the cancel
        // button stays in another colour.
        AlertBox::dress(box, remove);
        EXPECT_EQ(remove->palette().color(QPalette::Active, QPalette::ButtonText),
                  Theme::rose.resolve(QString::fromLatin1(appearance)));
        EXPECT_NE(cancel->palette().color(QPalette::Active, QPalette::ButtonText),
                  Theme::rose.resolve(QString::fromLatin1(appearance)));
        EXPECT_TRUE(cancel->icon().isNull());
        EXPECT_TRUE(remove->icon().isNull());
        // The box keeps its warning icon, while the buttons carry none.
        EXPECT_FALSE(box.iconPixmap().isNull());
        box.show();
        testing::saveScreenshot(box.grab().toImage(), QStringLiteral("alert"), QStringLiteral("delete-%1").arg(appearance));
    }
    // The light appearance is restored for later tests.
    ThemeScope::setProcessAppearance(QStringLiteral("light"));
}

} // namespace
} // namespace tovi::app
