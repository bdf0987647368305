/*
 * Drives ProgramRefusalBox inside a shown host widget and checks the message box it raises. The
 * box must be window-modal on the host, show only plain-text labels, use the alert mark instead of
 * a standard icon, and run the callback only from Show in Folder. A fixture owns the host, the
 * refusal and a counter that the callback bumps, so each test can read how often the action ran.
 * Further tests cover Escape closing the box without the action, a second offer replacing the
 * first box, and no box at all while the host is hidden.
 */
#include "widgets/design/ProgramRefusalBox.hpp"

#include "support/app/Screenshot.hpp"
#include "widgets/design/AlertBox.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <functional>

namespace tovi::app {
namespace {

// Returns the box's button whose text matches exactly. Returns nullptr when no button matches or
// when the match is not a QPushButton.
QPushButton* refusalButton(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* candidate : box->buttons())
        if (candidate->text() == text)
            return qobject_cast<QPushButton*>(candidate);
    return nullptr;
}

struct RefusalFixture {
    RefusalFixture()
    {
        host.resize(480, 320);
        host.show();
        // The host is really exposed before any offer; the last test shows that a hidden host gets
        // no box.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    // Delivers events still pending from the test before the members below are destroyed.
    ~RefusalFixture() { QApplication::processEvents(); }

    QWidget host;
    // Members are built in declaration order, so the host exists before the refusal that takes it
    // as parent, and is destroyed after it.
    ProgramRefusalBox refusal{&host};
    int shown = 0;
    std::function<void()> showInFolder = [this] { ++shown; };
};

TEST(ProgramRefusalBox, WindowModalInTheAlertsLookAndShowInFolderRunsTheAction)
{
    RefusalFixture f;
    // The name carries markup, so the text check below shows it appears as characters. The text
    // quotes only the last path component, not the folder.
    f.refusal.offer(QStringLiteral("/data/r1/<b>app.desktop"), f.showInFolder);
    QMessageBox* box = f.refusal.box();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->parentWidget(), &f.host);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), QStringLiteral("\u201c<b>app.desktop\u201d can run programs, so Tovi does not open it."));
    for (QLabel* label : box->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    // The alerts' mark, not the desktop's information icon; buttons without icons.
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(box->iconPixmap().deviceIndependentSize().toSize(), QSize(AlertBox::kIconSize, AlertBox::kIconSize));
    for (QAbstractButton* each : box->buttons())
        EXPECT_TRUE(each->icon().isNull()) << each->text().toStdString();
    // Saves an image of the box under the alert group for visual review.
    testing::saveScreenshot(*box, QStringLiteral("alert"), QStringLiteral("runs-programs-refusal"));

    QTest::mouseClick(refusalButton(box, QStringLiteral("Show in Folder")), Qt::LeftButton);
    EXPECT_EQ(f.shown, 1);
    // Once an action has run, the refusal reports no box.
    EXPECT_EQ(f.refusal.box(), nullptr);
}

TEST(ProgramRefusalBox, EscapeCancels)
{
    RefusalFixture f;
    f.refusal.offer(QStringLiteral("/data/r1/run.sh"), f.showInFolder);
    ASSERT_NE(f.refusal.box(), nullptr);
    QTest::keyClick(f.refusal.box(), Qt::Key_Escape);
    EXPECT_EQ(f.refusal.box(), nullptr);
    EXPECT_EQ(f.shown, 0);
}

TEST(ProgramRefusalBox, OneAtATimeAndNoneWhileTheHostIsHidden)
{
    RefusalFixture f;
    f.refusal.offer(QStringLiteral("/data/r1/first.sh"), f.showInFolder);
    // QPointer becomes null if the first box is deleted, so the check below accepts either
    // deletion or a hidden box.
    QPointer<QMessageBox> first = f.refusal.box();
    ASSERT_TRUE(first);
    f.refusal.offer(QStringLiteral("/data/r1/second.sh"), f.showInFolder);
    QMessageBox* second = f.refusal.box();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.data());
    EXPECT_TRUE(!first || !first->isVisible()); // the first was closed, not left beside the second
    EXPECT_TRUE(second->text().contains(QStringLiteral("second.sh")));
    QTest::mouseClick(refusalButton(second, QStringLiteral("Show in Folder")), Qt::LeftButton);
    EXPECT_EQ(f.shown, 1); // the replaced box never reports

    // With the host hidden, the offer below must raise nothing, now or after pending events run.
    f.host.hide();
    f.refusal.offer(QStringLiteral("/data/r1/third.sh"), f.showInFolder);
    EXPECT_EQ(f.refusal.box(), nullptr);
    QApplication::processEvents();
    // Scans every top-level widget, so a stray box shown without the refusal tracking it would
    // still be caught.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget)) {
            EXPECT_FALSE(box->isVisible()) << box->text().toStdString();
        }
    }
}

} // namespace
} // namespace tovi::app
