#pragma once
// The update's release notes as a page in a read-only rich-text browser. Nothing outside the
// given bytes is ever loaded: every resource (images, style sheets, file, qrc, data or network
// addresses) resolves to nothing, scripts do not exist in this engine, and the page never
// navigates. A clicked http or https link opens in the desktop's browser; any other link does
// nothing. The body colour follows the window's appearance. GUI thread.
#include <QByteArray>
#include <QTextBrowser>

namespace tovi::app {

class DesktopPort;

class ReleaseNotesWeb : public QTextBrowser {
    Q_OBJECT
public:
    ReleaseNotesWeb(const QByteArray& html, DesktopPort& desktop, QWidget* parent = nullptr);

    // Resources the page asked for (tests: every one of them got nothing).
    int resourceRequestsForTesting() const { return m_resourceRequests; }

    QVariant loadResource(int type, const QUrl& name) override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();
    void openLink(const QUrl& url);

    QByteArray m_html;
    DesktopPort& m_desktop;
    bool m_renderedDark = false;
    int m_resourceRequests = 0;
};

} // namespace tovi::app
