#include "core/rendezvous/RendezvousBase.hpp"

#include "BuildConfig.hpp"
#include "platform/HttpPost.hpp"

namespace tovi::app {

namespace {

// A parsed URL the service may be reached at: https, or plain http to this machine only, so a
// device token never crosses the network in the clear. A host that names no service is never
// asked for, so not even its name is looked up.
std::optional<QUrl> usable(const QUrl& url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    if (!isRendezvousServiceConfigured(url.toString(QUrl::FullyEncoded)))
        return std::nullopt;
    if (!httppost::isAllowedUrl(url.toString(QUrl::FullyEncoded).toStdString()))
        return std::nullopt;
    return url;
}

} // namespace

QString defaultRendezvousBase() { return QStringLiteral(TOVI_RENDEZVOUS_DEFAULT_BASE); }

bool isRendezvousServiceConfigured(const QString& base)
{
    if (base.trimmed().isEmpty())
        return false;
    QString host = QUrl(base).host().toLower();
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host != QLatin1String("invalid") && !host.endsWith(QLatin1String(".invalid"));
}

QString rendezvousBaseFrom(const QString& environmentValue)
{
    return environmentValue.isEmpty() ? defaultRendezvousBase() : environmentValue;
}

std::optional<QUrl> rendezvousClientUrl(const QString& base, const QString& path)
{
    return usable(QUrl(base + path, QUrl::StrictMode));
}

std::optional<QUrl> rendezvousSenderUrl(const QString& base, const QString& path)
{
    const QUrl baseUrl(base, QUrl::StrictMode);
    const QUrl reference(path, QUrl::StrictMode);
    if (!baseUrl.isValid() || baseUrl.isRelative() || !reference.isValid())
        return std::nullopt;
    return usable(baseUrl.resolved(reference));
}

} // namespace tovi::app
