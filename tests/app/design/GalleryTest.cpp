/*
 * Renders the ComponentGallery in light and dark, saves screenshots, and compares them with
 * reference pictures. It also checks that every label is plain text and that stock controls follow
 * the appearance palette. The fixture builds an Appearance on a D-Bus connection named "none" and
 * a ThemeController on top of it. Tests switch appearance through apply(), and TearDown returns to
 * light before the base teardown runs.
 */
#include "app/design/ComponentGallery.hpp"
#include "app/design/DesignFixture.hpp"

#include "core/design/Appearance.hpp"
#include "support/app/Screenshot.hpp"
#include "widgets/style/Icons.hpp"
#include "widgets/style/ThemeController.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QStyle>

using namespace tovi::app;
using tovi::app::testing::ComponentGallery;
using tovi::app::testing::DesignTest;

namespace {

// Compares `image` with the reference picture tests/fixtures/design/<name>.png within the tolerant
// compare's limits (antialiasing and hinting differ a little between machines). With
// TOVI_UPDATE_REFERENCE_IMAGES=1 the reference is written instead.
void expectLikeReference(const QImage& image, const QString& name)
{
    // The fixtures folder comes from TOVI_TEST_FIXTURES. For example, name "gallery-light" reads
    // <folder>/design/gallery-light.png.
    const QString path = qEnvironmentVariable("TOVI_TEST_FIXTURES") + QStringLiteral("/design/") + name
                         + QStringLiteral(".png");
    if (qEnvironmentVariable("TOVI_UPDATE_REFERENCE_IMAGES") == QStringLiteral("1")) {
        ASSERT_TRUE(image.save(path)) << path.toStdString();
        return;
    }
    const QImage reference(path);
    // An ASSERT here only leaves this helper; the calling test goes on.
    ASSERT_FALSE(reference.isNull()) << "no reference picture at " << path.toStdString();
    const auto comparison = tovi::app::testing::compareImages(image, reference);
    EXPECT_TRUE(comparison.matches) << name.toStdString() << ": " << comparison.describe().toStdString();
}

} // namespace

class Gallery : public DesignTest {
protected:
    void TearDown() override
    {
        m_appearance.apply(QStringLiteral("light"));
        DesignTest::TearDown();
    }
    // No portal on this connection: "light" and "dark" are pinned texts anyway.
    Appearance m_appearance{QDBusConnection(QStringLiteral("none"))};
    // Members initialise in declaration order, so m_appearance exists before the controller takes
    // it.
    ThemeController m_controller{m_appearance};
};

TEST_F(Gallery, EveryComponentLightAndDark)
{
    ComponentGallery gallery;
    // The size is fixed because the reference pictures were taken at this size.
    gallery.resize(1000, 1150);
    gallery.show();
    QApplication::processEvents();
    // Hover is sent only after show and pending events, as hoverSamples() requires.
    gallery.hoverSamples();

    m_appearance.apply(QStringLiteral("light"));
    const QImage light = rendered(gallery);
    EXPECT_FALSE(
        tovi::app::testing::saveScreenshot(light, QStringLiteral("design"), QStringLiteral("gallery-light")).isEmpty());
    // (2, 2) lies in the page's zero top margin, so it shows the canvas fill.
    EXPECT_EQ(light.pixelColor(2, 2), Theme::canvas.light());
    expectLikeReference(light, QStringLiteral("gallery-light"));

    m_appearance.apply(QStringLiteral("dark"));
    QApplication::processEvents();
    const QImage dark = rendered(gallery);
    EXPECT_FALSE(
        tovi::app::testing::saveScreenshot(dark, QStringLiteral("design"), QStringLiteral("gallery-dark")).isEmpty());
    EXPECT_EQ(dark.pixelColor(2, 2), Theme::canvas.dark());
    expectLikeReference(dark, QStringLiteral("gallery-dark"));
    // Light and dark must differ beyond the tolerant limits.
    EXPECT_FALSE(tovi::app::testing::compareImages(dark, light).matches);

    // Back and forth gives the same picture: nothing was rebuilt, only repainted.
    m_appearance.apply(QStringLiteral("light"));
    QApplication::processEvents();
    // Passes zero for both limits, unlike the tolerant default used against the references.
    const auto again = tovi::app::testing::compareImages(rendered(gallery), light, 0, 0.0);
    EXPECT_TRUE(again.matches) << again.describe().toStdString();
}

TEST_F(Gallery, EveryLabelIsPlainText)
{
    ComponentGallery gallery;
    const QList<QLabel*> labels = gallery.findChildren<QLabel*>();
    // More than 20 labels ensures the check covers a real spread of components.
    EXPECT_GT(labels.size(), 20);
    for (QLabel* label : labels)
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    bool markupShown = false;
    for (QLabel* label : labels)
        markupShown |= label->text() == QStringLiteral("<b>x</b><img src=\"file:///etc/hostname\">");
    EXPECT_TRUE(markupShown);
}

TEST_F(Gallery, StockControlsTakeTheAppearancesPalette)
{
    QLineEdit field;
    field.show();
    // The application's style draws over Fusion.
    const auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style());
    const QStyle* base = proxy ? proxy->baseStyle() : QApplication::style();
    // Unwraps a proxy style to reach its base, which must be Fusion.
    EXPECT_EQ(base->name().toLower(), QStringLiteral("fusion"));
    m_appearance.apply(QStringLiteral("dark"));
    QApplication::processEvents();
    // In dark, the field's base is the elevated colour and its text the primary text colour of the
    // dark theme.
    EXPECT_EQ(field.palette().color(QPalette::Base), Theme::elevated.dark());
    EXPECT_EQ(field.palette().color(QPalette::Text), Theme::textPrimary.dark());
    m_appearance.apply(QStringLiteral("light"));
    QApplication::processEvents();
    // Switching back to light restores the light elevated colour.
    EXPECT_EQ(field.palette().color(QPalette::Base), Theme::elevated.light());
}
