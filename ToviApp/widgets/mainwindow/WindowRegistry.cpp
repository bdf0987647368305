#include "widgets/mainwindow/WindowRegistry.hpp"

#include "core/base/ToviLog.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>

namespace tovi::app {

namespace {
constexpr const char* kIdProperty = "tovi.windowId";
constexpr const char* kClosingProperty = "tovi.windowClosing"; // a close event came, its hide is the user's
} // namespace

WindowRegistry::WindowRegistry(QObject* parent)
    : QObject(parent)
{
}

bool WindowRegistry::eventFilter(QObject* watched, QEvent* event)
{
    const QString id = watched->property(kIdProperty).toString();
    switch (event->type()) {
    case QEvent::Show:
        watched->setProperty(kClosingProperty, false);
        Q_EMIT windowShown(id);
        break;
    case QEvent::Close: {
        // Tovi itself hides its windows; a close comes from the user. A close a window refuses
        // hides nothing, so the mark lasts only this turn of the event loop.
        watched->setProperty(kClosingProperty, true);
        QPointer<QObject> guard(watched);
        QMetaObject::invokeMethod(
            this,
            [guard] {
                if (guard)
                    guard->setProperty(kClosingProperty, false);
            },
            Qt::QueuedConnection);
        break;
    }
    case QEvent::Hide: {
        if (event->spontaneous())
            break; // minimized: still open
        const bool byUser = watched->property(kClosingProperty).toBool();
        watched->setProperty(kClosingProperty, false);
        // Settings and onboarding are forgotten at once, so an opening right after builds anew,
        // and deleted at the next turn of the event loop.
        if ((id == QLatin1String(kSettings) || id == QLatin1String(kOnboarding)) && m_windows.value(id).data() == watched) {
            m_windows.remove(id);
            watched->deleteLater();
        }
        if (byUser)
            Q_EMIT windowClosedByUser(id);
        else
            Q_EMIT windowHiddenByProgram(id);
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void WindowRegistry::follow(QWidget& window, const QString& id)
{
    window.setProperty(kIdProperty, id);
    window.installEventFilter(this);
    if (window.isVisible())
        Q_EMIT windowShown(id);
}

WindowRegistry::~WindowRegistry()
{
    const QList<QPointer<QWidget>> windows = m_windows.values();
    m_windows.clear(); // what the windows' hide events find while they go
    for (const QPointer<QWidget>& window : windows)
        delete window.data();
}

std::optional<WindowSpec> WindowRegistry::spec(const QString& id)
{
    if (id == QLatin1String(kMain))
        return WindowSpec{QStringLiteral("Tovi"), QSize(1080, 700)};
    if (id == QLatin1String(kOnboarding))
        return WindowSpec{QStringLiteral("Welcome to Tovi"), {}};
    if (id == QLatin1String(kSettings))
        return WindowSpec{QStringLiteral("Tovi Settings"), {}};
    if (id == QLatin1String(kQuickSend))
        return WindowSpec{QStringLiteral("Quick Send"), {}};
    return std::nullopt;
}

void WindowRegistry::registerFactory(const QString& id, Factory factory) { m_factories.insert(id, std::move(factory)); }

void WindowRegistry::addWindowActions(const QList<QAction*>& actions)
{
    m_windowActions += actions;
    for (const QPointer<QWidget>& window : std::as_const(m_windows)) {
        if (window)
            window->addActions(actions);
    }
}

QWidget* WindowRegistry::window(const QString& id) const { return m_windows.value(id).data(); }

void WindowRegistry::open(const QString& id)
{
    QWidget* window = m_windows.value(id).data();
    if (!window) {
        const std::optional<WindowSpec> known = spec(id);
        const auto factory = m_factories.constFind(id);
        if (!known || factory == m_factories.constEnd() || !*factory) {
            ToviLog::warn(QStringLiteral("tovi.windows"), QStringLiteral("no window to open for \"%1\"").arg(id));
            return;
        }
        window = (*factory)();
        if (!window) {
            ToviLog::warn(QStringLiteral("tovi.windows"), QStringLiteral("the window \"%1\" could not be built").arg(id));
            return;
        }
        window->setParent(nullptr);
        window->setWindowTitle(known->title);
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        // Settings and onboarding start afresh at every opening (no revealed token, tab or
        // pending confirmation survives, onboarding starts at its welcome); the others hide.
        window->setProperty(kIdProperty, id);
        window->installEventFilter(this);
        window->addActions(m_windowActions);
        if (known->defaultSize.isValid())
            window->resize(known->defaultSize);
        else
            window->adjustSize();
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), window->size());
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
        m_windows.insert(id, window);
    }
    ToviLog::info(QStringLiteral("tovi.windows"), QStringLiteral("showing \"%1\"").arg(id));
    // A minimized window comes back as it was before (maximized stays maximized), then in front.
    if (window->windowState() & Qt::WindowMinimized)
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
    Q_EMIT opened(id);
}

} // namespace tovi::app
