/*
 * Wraps one UpdateWindowView as a top-level window for the update driver. The controller sets the
 * window's flags and title and sizes it to the view's needed height at construction and after
 * every layoutRebuilt. present polishes, refits, centres and shows the window. factory gives the
 * driver a callable that builds one controller per model.
 */
#include "widgets/updates/UpdateWindowController.hpp"

#include "widgets/updates/UpdateWindowView.hpp"

#include <QGuiApplication>
#include <QScreen>

namespace tovi::app {

UpdateWindowController::UpdateWindowController(UpdateViewModel& model, DesktopPort& desktop)
    : m_model(model)
    , m_window(std::make_unique<UpdateWindowView>(model, desktop))
{
    m_window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    // Closing the last window must not end a tray application.
    m_window->setAttribute(Qt::WA_QuitOnClose, false);
    m_window->setWindowTitle(QStringLiteral("Tovi Update"));
    // The view is both sender and context, so the connection ends with the window; each rebuild
    // refits the window, growing it for notes or buttons and shrinking it back for a shorter
    // phase.
    QObject::connect(m_window.get(), &UpdateWindowView::layoutRebuilt, m_window.get(), [this] { fitHeight(); });
    fitHeight();
}

UpdateWindowController::~UpdateWindowController() = default;

void UpdateWindowController::fitHeight()
{
    const int height = m_window->neededHeight();
    // The minimum equals the fitted height, so the window cannot be dragged shorter than its
    // content.
    m_window->setMinimumHeight(height);
    m_window->resize(UpdateWindowView::kWidth, height);
}

void UpdateWindowController::present()
{
    // Polished first, so the height centred is the height shown.
    m_window->ensurePolished();
    for (QWidget* child : m_window->findChildren<QWidget*>())
        child->ensurePolished();
    fitHeight();
    // Falls back to the primary screen before the window has one; with no screen at all, it is
    // shown where it already is.
    QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        // move() places the frame, whose margins the native window knows once it exists.
        m_window->winId();
        QRect frame = m_window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }
    m_window->show();
    m_window->activateWindow();
    m_window->raise();
}

void UpdateWindowController::hide() { m_window->hide(); }

UpdateWindowFactory UpdateWindowController::factory(DesktopPort& desktop)
{
    return [&desktop](UpdateViewModel& model) -> std::unique_ptr<UpdateWindowPort> {
        return std::make_unique<UpdateWindowController>(model, desktop);
    };
}

} // namespace tovi::app
