#pragma once
// Where one LAN pairing request stands: ready (with the credentials to hand out), pending,
// rejected or expired. A value; only ready carries a payload.
#include "pairing/LANPairApprovalPayload.hpp"

#include <optional>

namespace tovi {

class LANPairState {
public:
    enum class Kind { ready, pending, rejected, expired };

    static LANPairState ready(LANPairApprovalPayload payload) { return LANPairState(Kind::ready, std::move(payload)); }
    static LANPairState pending() { return LANPairState(Kind::pending, std::nullopt); }
    static LANPairState rejected() { return LANPairState(Kind::rejected, std::nullopt); }
    static LANPairState expired() { return LANPairState(Kind::expired, std::nullopt); }

    Kind kind() const { return m_kind; }
    bool isPending() const { return m_kind == Kind::pending; }
    // Set only for ready.
    const std::optional<LANPairApprovalPayload>& payload() const { return m_payload; }

    friend bool operator==(const LANPairState&, const LANPairState&) = default;

private:
    LANPairState(Kind kind, std::optional<LANPairApprovalPayload> payload)
        : m_kind(kind)
        , m_payload(std::move(payload))
    {
    }

    Kind m_kind;
    std::optional<LANPairApprovalPayload> m_payload;
};

} // namespace tovi
