#include "core/notes/LaunchFailures.hpp"

#include <QFileInfo>

namespace tovi::app {
namespace {

const QString kCategory = QStringLiteral("tovi.desktop");

QString nameOf(const QUrl& url)
{
    if (url.isLocalFile())
        return QFileInfo(url.toLocalFile()).fileName();
    return url.toDisplayString();
}

} // namespace

LaunchFailures::LaunchFailures(AlertPort& alerts, LogSink log)
    : m_alerts(alerts)
    , m_log(std::move(log))
{
}

AlertSpec LaunchFailures::openAlert(const QUrl& url, const QString& error)
{
    return AlertSpec{QStringLiteral("No application can open \u201c%1\u201d.").arg(nameOf(url)),
                     error,
                     {QStringLiteral("OK")}};
}

AlertSpec LaunchFailures::terminalAlert(const QString& error)
{
    return AlertSpec{QStringLiteral("Couldn't start a terminal for Claude Code."), error, {QStringLiteral("OK")}};
}

void LaunchFailures::cannotOpen(const QUrl& url, const QString& error)
{
    if (m_log)
        m_log(LogLevel::warn, kCategory,
              QStringLiteral("could not open ") + url.toDisplayString() + QStringLiteral(": ") + error);
    m_alerts.show(openAlert(url, error), [](int) {});
}

void LaunchFailures::cannotStartTerminal(const QString& error)
{
    if (m_log)
        m_log(LogLevel::warn, kCategory, QStringLiteral("could not start a terminal for Claude Code: ") + error);
    m_alerts.show(terminalAlert(error), [](int) {});
}

} // namespace tovi::app
