#pragma once
// Hands a background result to the GUI thread: `apply(result)` runs there once `future` has
// finished, unless `context` is gone by then (the result is dropped). Stands in for
// QFuture::then(context, …), which in Qt 6.4 asserts when the context dies before the future ends.
#include <QCoreApplication>
#include <QFuture>
#include <QPointer>

#include <utility>

namespace tovi::app {

template<typename T, typename F>
void continueOnGui(QFuture<T> future, QObject* context, F apply)
{
    QPointer<QObject> guard(context);
    future.then([guard, apply = std::move(apply)](T value) mutable {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, apply = std::move(apply), value = std::move(value)]() mutable {
                if (guard)
                    apply(std::move(value));
            },
            Qt::QueuedConnection);
    });
}

} // namespace tovi::app
