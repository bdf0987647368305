/*
 * Turns launch failures into one warn line through the LogSink and an alert through AlertPort. The
 * public static builders make the alert texts: openAlert and terminalFailed pass the reason
 * through sentence, while cannotStartTerminal shows its error as given.
 */
#include "core/notes/LaunchFailures.hpp"

namespace tovi::app {
namespace {

const QString kCategory = QStringLiteral("tovi.desktop");

QString nameOf(const QUrl& url)
{
    if (url.isLocalFile())
        return url.toLocalFile();
    return url.toDisplayString();
}

} // namespace

LaunchFailures::LaunchFailures(AlertPort& alerts, LogSink log)
    : m_alerts(alerts)
    , m_log(std::move(log))
{
}

QString LaunchFailures::sentence(const QString& reason)
{
    // Example: "  no handler found " becomes "No handler found."; a blank reason stays empty and
    // gets no full stop.
    QString text = reason.trimmed();
    if (text.isEmpty())
        return text;
    text[0] = text[0].toUpper();
    // No full stop is added after any of the four closing marks tested.
    if (!text.endsWith(u'.') && !text.endsWith(u'!') && !text.endsWith(u'?') && !text.endsWith(QChar(0x2026)))
        text += u'.';
    return text;
}

AlertSpec LaunchFailures::openAlert(const QUrl& url, const QString& error)
{
    return AlertSpec{QStringLiteral("No application can open \u201c%1\u201d.").arg(nameOf(url)),
                     sentence(error),
                     {QStringLiteral("OK")}};
}

AlertSpec LaunchFailures::terminalAlert(const QString& error)
{
    return AlertSpec{QStringLiteral("Couldn't start a terminal for Claude Code."), error, {QStringLiteral("OK")}};
}

void LaunchFailures::cannotOpen(const QUrl& url, const QString& error)
{
    // The log keeps the raw error; only the alert's detail is made a sentence. An empty sink skips
    // the log.
    if (m_log)
        m_log(LogLevel::warn, kCategory,
              QStringLiteral("could not open ") + url.toDisplayString() + QStringLiteral(": ") + error);
    // The chosen button is ignored: the alert has only OK.
    m_alerts.show(openAlert(url, error), [](int) {});
}

void LaunchFailures::cannotStartTerminal(const QString& error)
{
    if (m_log)
        m_log(LogLevel::warn, kCategory, QStringLiteral("could not start a terminal for Claude Code: ") + error);
    m_alerts.show(terminalAlert(error), [](int) {});
}

QString LaunchFailures::exitText(const TerminalExit& exit)
{
    return exit.signalled ? QStringLiteral("ended by signal %1").arg(exit.status)
                          : QStringLiteral("exited with status %1").arg(exit.status);
}

void LaunchFailures::terminalFailed(const TerminalExit& exit)
{
    // Example: status 1, not signalled, no error line logs "the terminal for Claude Code exited
    // with status 1 at once" and shows "The terminal exited with status 1."
    QString line = QStringLiteral("the terminal for Claude Code ") + exitText(exit) + QStringLiteral(" at once");
    if (!exit.lastErrorLine.isEmpty())
        line += QStringLiteral(": ") + exit.lastErrorLine;
    if (m_log)
        m_log(LogLevel::warn, kCategory, line);
    const QString detail = exit.lastErrorLine.isEmpty() ? sentence(QStringLiteral("the terminal ") + exitText(exit))
                                                        : sentence(exit.lastErrorLine);
    m_alerts.show(terminalAlert(detail), [](int) {});
}

} // namespace tovi::app
