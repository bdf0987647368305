/*
 * Implements the DesignTest helpers. SetUp and TearDown put fonts, appearance and animations into
 * one known state, and host() parents a widget into a window the fixture owns. pixels() and
 * rendered() draw windows into ARGB images, and near() and over() compare those pixels with theme
 * colours. Hosted windows live in m_hosts until TearDown, so raw widget pointers a test keeps are
 * valid only during that test.
 */
#include "app/design/DesignFixture.hpp"

#include "core/design/Font.hpp"
#include "widgets/style/Animations.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QApplication>
#include <QEnterEvent>
#include <QPainter>

namespace tovi::app::testing {

void DesignTest::SetUp()
{
    Font::setFamiliesForTesting(QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Sans Mono"));
    ThemeScope::setProcessAppearance(QStringLiteral("light"));
    Animations::setOff(true);
}

void DesignTest::TearDown()
{
    // Destroying each window also deletes its hosted child through Qt parenting.
    m_hosts.clear();
    // Some tests turn animations on, so they are switched off again here.
    Animations::setOff(true);
    ThemeScope::setProcessAppearance(QStringLiteral("light"));
}

QWidget* DesignTest::host(QWidget* child, QSize size, const QString& appearance)
{
    auto window = std::make_unique<QWidget>();
    window->setAutoFillBackground(true);
    ThemeScope::pin(window.get(), appearance); // its palette's window colour is the canvas
    child->setParent(window.get());
    // The default QSize() is invalid, which selects the child's size hint.
    const QSize childSize = size.isValid() ? size : child->sizeHint();
    child->setGeometry(QRect(QPoint(10, 10), childSize));
    // The window leaves 10 pixels around the child, so a 28 by 28 child gets a 48 by 48 window.
    window->resize(childSize + QSize(20, 20));
    window->show();
    // Lets show and the first layout and paint finish before a test reads pixels.
    QApplication::processEvents();
    QWidget* raw = window.get();
    m_hosts.push_back(std::move(window));
    return raw;
}

QImage DesignTest::pixels(QWidget* widget)
{
    QWidget* window = widget->window();
    QImage image(window->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    window->render(&image);
    // Renders the whole window so the canvas under the widget is included, then crops the widget's
    // rectangle; a widget at (10, 10) sized 80 by 28 gives the crop (10, 10, 80, 28).
    return image.copy(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()));
}

QImage DesignTest::rendered(QWidget& window)
{
    QApplication::processEvents();
    QImage image(window.size(), QImage::Format_ARGB32);
    window.render(&image);
    return image;
}

void DesignTest::hover(QWidget* widget, bool on)
{
    if (on) {
        // The widget's centre, given in local, window and global coordinates as a real pointer
        // entry would carry.
        const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
        QEnterEvent enter(local, widget->mapTo(widget->window(), local), widget->mapToGlobal(local));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

QColor DesignTest::over(const QColor& top, const QColor& bottom)
{
    const double a = top.alphaF();
    // Weights each channel by top's alpha. With alpha 0.3, top 1.0 and bottom 0.0 the result is
    // 0.3. The returned colour is opaque.
    auto mix = [a](double t, double b) { return t * a + b * (1 - a); };
    return QColor::fromRgbF(float(mix(top.redF(), bottom.redF())), float(mix(top.greenF(), bottom.greenF())),
                            float(mix(top.blueF(), bottom.blueF())));
}

::testing::AssertionResult DesignTest::near(const QColor& actual, const QColor& expected, int tolerance)
{
    // Compares red, green and blue only; alpha is ignored.
    if (std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "actual " << actual.name().toStdString() << " expected "
                                         << expected.name().toStdString();
}

} // namespace tovi::app::testing
