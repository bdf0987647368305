/*
 * Turns a PairingPayload into the QR code's JSON text and parses such text back. jsonString()
 * writes only the optional members that are present, and fromJson() checks each member's JSON type
 * before it builds a payload.
 */
#include "core/pairing/PairingPayload.hpp"

#include "platform/Text.hpp"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace tovi::app {

QString PairingPayload::jsonString() const
{
    // QJsonObject keeps its keys sorted, which is the order the phones were given from the start.
    QJsonObject object{{QStringLiteral("v"), v},
                       {QStringLiteral("token"), token},
                       {QStringLiteral("host"), host},
                       {QStringLiteral("issued"), static_cast<qint64>(issued)}};
    if (url)
        object.insert(QStringLiteral("url"), *url);
    if (deviceId)
        object.insert(QStringLiteral("deviceId"), *deviceId);
    QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // When the check fails, the whole payload is dropped rather than written in part, and the text
    // becomes "{}".
    if (!text::isValidUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))))
        return QStringLiteral("{}");
    // Outside strings compact JSON holds no "/", so escaping every one only touches string values.
    bytes.replace("/", "\\/");
    return QString::fromUtf8(bytes);
}

std::optional<PairingPayload> PairingPayload::fromJson(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue v = object.value(QStringLiteral("v"));
    const QJsonValue token = object.value(QStringLiteral("token"));
    const QJsonValue host = object.value(QStringLiteral("host"));
    const QJsonValue issued = object.value(QStringLiteral("issued"));
    // JSON numbers are read as doubles, so an integer here is a double with no fraction: 2.0
    // passes, 1.5 fails.
    auto isInteger = [](const QJsonValue& value) {
        return value.isDouble() && std::trunc(value.toDouble()) == value.toDouble();
    };
    if (!isInteger(v) || !token.isString() || !host.isString() || !isInteger(issued))
        return std::nullopt;
    // There are two levels of absence. An empty outer optional means a wrong type, which refuses
    // the payload; an empty inner one means the key is missing. A JSON null is neither undefined
    // nor a string, so "url": null refuses the payload.
    auto optionalText = [&](const char* key) -> std::optional<std::optional<QString>> {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined())
            return std::optional<QString>();
        if (!value.isString())
            return std::nullopt;
        return std::optional<QString>(value.toString());
    };
    const auto url = optionalText("url");
    const auto deviceId = optionalText("deviceId");
    if (!url || !deviceId)
        return std::nullopt;
    return PairingPayload{v.toInt(), *url, *deviceId, token.toString(), host.toString(), issued.toInteger()};
}

} // namespace tovi::app
