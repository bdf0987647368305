#pragma once
// The page the update window shows release notes in: a fixed head with the notes' style, the
// downloaded bytes decoded strictly as UTF-8 (any invalid sequence gives an empty body, never
// replacement characters), then "</body></html>". The body text takes the appearance's
// secondary text colour; the head carries no media query (the rich-text engine stops reading a
// style sheet at one) and no "color: inherit" (read as no colour, which would drop the heading's
// inherited body colour). Pure.
#include <QByteArray>
#include <QString>

#include <optional>

namespace tovi::app {

class ReleaseNotesPage {
public:
    static QString page(const QByteArray& html, bool dark);
    static QString head(bool dark);
    // nullopt when `bytes` is not valid UTF-8.
    static std::optional<QString> decodeUtf8(const QByteArray& bytes);
};

} // namespace tovi::app
