#pragma once
// The credentials a phone receives once the user approves its LAN pairing request: the base URL
// to use, the bearer token, the Mac's host name for display and, when it has one, its device id.
// A plain value, copied freely between threads.
#include <optional>
#include <string>

namespace tovi {

struct LANPairApprovalPayload {
    LANPairApprovalPayload(std::string url, std::string token, std::string host,
                           std::optional<std::string> deviceId = std::nullopt)
        : url(std::move(url))
        , token(std::move(token))
        , host(std::move(host))
        , deviceId(std::move(deviceId))
    {
    }

    std::string url;
    std::string token;
    std::string host;
    std::optional<std::string> deviceId;

    friend bool operator==(const LANPairApprovalPayload&, const LANPairApprovalPayload&) = default;
};

} // namespace tovi
