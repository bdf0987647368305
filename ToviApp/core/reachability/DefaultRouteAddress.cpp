/*
 * Finds the LAN address in two steps. The route table file gives the interface of the best up
 * default route, then a lookup gives that interface's IPv4 address. The lookup is a parameter, so
 * the second step can be replaced. phoneReachableURL builds the URL from the result.
 */
#include "core/reachability/DefaultRouteAddress.hpp"

#include <QFile>
#include <QStringList>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/route.h>
#include <netinet/in.h>

#include <limits>

namespace tovi::app {

std::optional<QString> defaultRouteInterface(const std::filesystem::path& routeFile)
{
    QFile file(QString::fromStdString(routeFile.string()));
    // A missing or unreadable file yields no interface.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    // Columns: Iface Destination Gateway Flags RefCnt Use Metric Mask …; the first line names them.
    const QList<QByteArray> lines = file.readAll().split('\n');
    std::optional<QString> best;
    long bestMetric = std::numeric_limits<long>::max();
    // Starts at 1 to skip the header. The empty piece after a final newline has too few columns
    // and is skipped.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> columns = lines[i].simplified().split(' ');
        if (columns.size() < 8)
            continue;
        bool flagsOk = false;
        bool metricOk = false;
        // Flags are hexadecimal in the file and the metric is decimal. A default route has both
        // destination and mask equal to 00000000, and flags 0003 include RTF_UP.
        const long flags = columns[3].toLong(&flagsOk, 16);
        const long metric = columns[6].toLong(&metricOk, 10);
        const bool isDefault = columns[1] == "00000000" && columns[7] == "00000000";
        if (!flagsOk || !metricOk || !isDefault || !(flags & RTF_UP))
            continue;
        // Only a strictly lower metric wins, so among equal metrics the first listed stays.
        if (!best || metric < bestMetric) {
            best = QString::fromUtf8(columns[0]);
            bestMetric = metric;
        }
    }
    return best;
}

std::optional<QString> interfaceIPv4Address(const QString& interfaceName)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return std::nullopt;
    std::optional<QString> address;
    const QByteArray name = interfaceName.toUtf8();
    // The loop stops at the interface's first IPv4 entry that inet_ntop can format. Entries
    // without an address or of another family are passed over.
    for (const ifaddrs* entry = list; entry && !address; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || name != entry->ifa_name)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            address = QString::fromLatin1(text);
    }
    ::freeifaddrs(list);
    return address;
}

std::optional<QString> defaultRouteIPv4(const std::filesystem::path& routeFile, const InterfaceAddressLookup& lookup)
{
    const auto interfaceName = defaultRouteInterface(routeFile);
    if (!interfaceName)
        return std::nullopt;
    return lookup(*interfaceName);
}

QString phoneReachableURL(const QString& publicURL, int port, const std::optional<QString>& lanAddress)
{
    // A non-empty public URL is returned exactly as given, with no port added.
    if (!publicURL.isEmpty())
        return publicURL;
    return QStringLiteral("http://%1:%2").arg(lanAddress.value_or(QStringLiteral("127.0.0.1"))).arg(port);
}

} // namespace tovi::app
