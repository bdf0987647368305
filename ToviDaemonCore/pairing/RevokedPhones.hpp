#pragma once
// The phone installation ids whose access was withdrawn, kept as an array of strings under the
// user default "tovi.revokedInstallIds" and used as a set (exact comparison, order meaningless).
// A stored value that is not an array of strings counts as empty. Every call reads (and revoke/
// unrevoke rewrite) the defaults store on the caller's thread; revoke and unrevoke are serialised
// with each other in this process so two overlapping changes cannot lose one another.
#include "platform/UserDefaults.hpp"

#include <set>
#include <string>
#include <string_view>

namespace tovi {

class RevokedPhones {
public:
    RevokedPhones() = delete;

    static constexpr std::string_view kDefaultsKey = "tovi.revokedInstallIds";

    static std::set<std::string> all(UserDefaults& defaults);
    // False for the empty id without reading the store.
    static bool isRevoked(std::string_view installId, UserDefaults& defaults);
    // Both ignore the empty id; otherwise they always write the whole set back.
    static void revoke(std::string_view installId, UserDefaults& defaults);
    static void unrevoke(std::string_view installId, UserDefaults& defaults);
};

} // namespace tovi
