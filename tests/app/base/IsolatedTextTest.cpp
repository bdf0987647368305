// Text from outside is shown isolated: a right-to-left override inside a note's title reverses
// only the title, never the words a label shows after it. Drawn by Qt, compared as pixels.
#include "core/base/IsolatedText.hpp"

#include "support/app/Screenshot.hpp"

#include <QLabel>

#include <gtest/gtest.h>

namespace tovi::app::testing {
namespace {

QImage drawn(const QString& text)
{
    QLabel label;
    label.setTextFormat(Qt::PlainText);
    QFont font = label.font();
    font.setPixelSize(24);
    label.setFont(font);
    label.setText(text);
    label.setFixedSize(240, 40);
    label.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    saveScreenshot(label, QStringLiteral("base"), QStringLiteral("isolated-") + QString::number(qHash(text)));
    return label.grab().toImage();
}

TEST(IsolatedText, WrapsInAFirstStrongIsolateForDisplayOnly)
{
    EXPECT_EQ(isolatedForDisplay(QStringLiteral("Ann")), QStringLiteral(u"\u2068Ann\u2069"));
    EXPECT_EQ(isolatedForDisplay(QString()), QString());
}

TEST(IsolatedText, AQtLabelKeepsTheOverrideInsideTheIsolate)
{
    const QString override = QString(QChar(0x202E)) + QStringLiteral("abc"); // shows "cba"
    const QImage isolated = drawn(isolatedForDisplay(override) + QStringLiteral(" xyz"));
    const QImage leaking = drawn(override + QStringLiteral(" xyz"));
    const QImage expectedIsolated = drawn(QStringLiteral("cba xyz"));
    const QImage expectedLeaking = drawn(QStringLiteral("zyx cba"));
    ASSERT_NE(expectedIsolated, expectedLeaking); // the fonts draw something

    // Without the isolate the override reverses " xyz" too; with it the label reads "cba xyz".
    const ImageComparison asIsolated = compareImages(isolated, expectedIsolated);
    EXPECT_TRUE(asIsolated.matches) << asIsolated.describe().toStdString();
    EXPECT_FALSE(compareImages(isolated, expectedLeaking).matches);
    const ImageComparison asLeaking = compareImages(leaking, expectedLeaking);
    EXPECT_TRUE(asLeaking.matches) << asLeaking.describe().toStdString();
}

} // namespace
} // namespace tovi::app::testing
