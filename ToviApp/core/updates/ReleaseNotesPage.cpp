/*
 * Builds the release-notes page from three parts: head() with the style, the notes decoded by
 * decodeUtf8(), and the closing tags. page() joins them, so invalid UTF-8 produces a page with an
 * empty body rather than an error.
 */
#include "core/updates/ReleaseNotesPage.hpp"

#include <QStringDecoder>
#include <QStringList>

namespace tovi::app {

QString ReleaseNotesPage::head(bool dark)
{
    // The only part of the head that depends on the appearance; dark picks the lighter text
    // colour.
    const QString bodyColour = dark ? QStringLiteral("#C4B5A6") : QStringLiteral("#5B4738");
    return QStringList{
        QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\">"),
        QStringLiteral("<style>"),
        QStringLiteral("  body { font: -apple-system-body; font-size: 13px;"),
        QStringLiteral("         color: %1; margin: 14px; line-height: 1.5;").arg(bodyColour),
        QStringLiteral("         -webkit-text-size-adjust: 100%; background: transparent; }"),
        // Headings keep the body colour by inheritance; the engine reads "inherit" as no colour.
        QStringLiteral("  h1,h2,h3 { font-weight: 600; }"),
        QStringLiteral("  a { color: #D85A3C; }"),
        QStringLiteral("  code, pre { font-family: ui-monospace, SFMono-Regular, monospace; }"),
        QStringLiteral("</style></head><body>"),
    }
        .join(QLatin1Char('\n'));
}

std::optional<QString> ReleaseNotesPage::decodeUtf8(const QByteArray& bytes)
{
    // Stateless keeps no state between calls, so an incomplete sequence at the end of bytes is not
    // held back for a later chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // Any invalid sequence anywhere in bytes sets the error, so partly valid notes are discarded
    // whole.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString ReleaseNotesPage::page(const QByteArray& html, bool dark)
{
    // Empty or invalid input gives the head and the closing tags with nothing between them.
    return head(dark) + decodeUtf8(html).value_or(QString()) + QStringLiteral("</body></html>");
}

} // namespace tovi::app
