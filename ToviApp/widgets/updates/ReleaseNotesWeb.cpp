/*
 * Shows release notes from the feed as HTML in a QTextBrowser. The page is built by
 * ReleaseNotesPage from the stored bytes for the window's appearance, and it is rebuilt when a
 * palette change finds that appearance flipped. Links never navigate the browser: anchorClicked
 * passes only valid http and https URLs on to DesktopPort.
 */
#include "widgets/updates/ReleaseNotesWeb.hpp"

#include "core/ports/DesktopPort.hpp"
#include "core/updates/ReleaseNotesPage.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QEvent>
#include <QUrl>

namespace tovi::app {

ReleaseNotesWeb::ReleaseNotesWeb(const QByteArray& html, DesktopPort& desktop, QWidget* parent)
    : QTextBrowser(parent)
    , m_html(html)
    , m_desktop(desktop)
{
    // With both off, a click only emits anchorClicked; the browser never follows the link itself.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setSearchPaths({});
    setFrameShape(QFrame::NoFrame);
    setReadOnly(true);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    connect(this, &QTextBrowser::anchorClicked, this, &ReleaseNotesWeb::openLink);
    render();
}

QVariant ReleaseNotesWeb::loadResource(int, const QUrl&)
{
    // The notes come from the feed; nothing they point at is fetched or read.
    ++m_resourceRequests;
    return {};
}

void ReleaseNotesWeb::changeEvent(QEvent* event)
{
    QTextBrowser::changeEvent(event);
    if (event->type() == QEvent::PaletteChange
        && (ThemeScope::appearanceOf(this) == QLatin1String("dark")) != m_renderedDark)
        render();
}

void ReleaseNotesWeb::render()
{
    m_renderedDark = ThemeScope::appearanceOf(this) == QLatin1String("dark");
    // The dark flag is stored before setHtml, so the next palette change compares against this
    // render.
    setHtml(ReleaseNotesPage::page(m_html, m_renderedDark));
}

void ReleaseNotesWeb::openLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        m_desktop.openUrl(url);
}

} // namespace tovi::app
