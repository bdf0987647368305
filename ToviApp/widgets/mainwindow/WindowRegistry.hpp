#pragma once
// The application's windows by identifier ("main", "onboarding", "settings", "quick-send"): each
// window's issue registers a factory; open() builds the window once, gives it its title and
// size, centres it on first show, and afterwards only shows (restoring it when minimized), raises
// and activates it (single instance). Closing destroys "settings" and "onboarding", so they are built
// anew at their next opening; it hides the others. Normal title bars. An identifier without a factory logs a WARN.
// It reports what happens to each window it built or follows: shown, closed by the user (a close
// event: the close button, Escape, the close key), or hidden by the program (a hide without one);
// a minimized window stays open. GUI thread.
#include "core/ports/WindowOpener.hpp"

#include <QAction>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>

namespace tovi::app {

struct WindowSpec {
    QString title;
    QSize defaultSize; // empty: the content's own size
};

class WindowRegistry : public QObject, public WindowOpener {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*()>;

    explicit WindowRegistry(QObject* parent = nullptr);
    ~WindowRegistry() override;

    // The identifiers' fixed titles and sizes; nullopt for an unknown identifier.
    static std::optional<WindowSpec> spec(const QString& id);

    void registerFactory(const QString& id, Factory factory);
    // Actions every window gets (the menu's shortcuts), also those built already.
    void addWindowActions(const QList<QAction*>& actions);
    void open(const QString& id) override;
    // The window built for `id`, if any.
    QWidget* window(const QString& id) const;
    // Reports what happens to a window built elsewhere (the update window) under `id`; the
    // registry neither opens nor deletes it.
    void follow(QWidget& window, const QString& id);

Q_SIGNALS:
    void opened(const QString& id);
    void windowShown(const QString& id);
    void windowClosedByUser(const QString& id);
    void windowHiddenByProgram(const QString& id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QHash<QString, Factory> m_factories;
    QHash<QString, QPointer<QWidget>> m_windows;
    QList<QAction*> m_windowActions;
};

} // namespace tovi::app
