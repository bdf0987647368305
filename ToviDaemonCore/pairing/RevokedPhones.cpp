/*
 * Keeps revoked installation ids as a JSON array under one user default. all parses the array into
 * a set, and isRevoked looks an id up in it. revoke and unrevoke read the set, change it and write
 * it all back while holding one process-wide mutex.
 */
#include "pairing/RevokedPhones.hpp"

#include <mutex>

namespace tovi {
namespace {

// Serialises the read-modify-write of revoke and unrevoke within the process.
std::mutex& writersMutex()
{
    // A function-local static is initialised once on first use, and C++ makes that initialisation
    // thread-safe.
    static std::mutex mutex;
    return mutex;
}

void writeSet(const std::set<std::string>& ids, UserDefaults& defaults)
{
    // A std::set iterates sorted, so the stored array is sorted and holds no duplicates.
    nlohmann::json array = nlohmann::json::array();
    for (const auto& id : ids)
        array.push_back(id);
    defaults.set(std::string(RevokedPhones::kDefaultsKey), std::move(array));
}

} // namespace

std::set<std::string> RevokedPhones::all(UserDefaults& defaults)
{
    std::set<std::string> ids;
    auto stored = defaults.value(std::string(kDefaultsKey));
    // A missing value or one that is not an array gives the empty set.
    if (!stored || !stored->is_array())
        return ids;
    for (const auto& element : *stored) {
        if (!element.is_string())
            return {}; // not an array of strings: the whole value counts as empty
        ids.insert(element.get<std::string>());
    }
    return ids;
}

bool RevokedPhones::isRevoked(std::string_view installId, UserDefaults& defaults)
{
    if (installId.empty())
        return false;
    // Takes no mutex; it reads whatever set was last written.
    return all(defaults).count(std::string(installId)) > 0;
}

void RevokedPhones::revoke(std::string_view installId, UserDefaults& defaults)
{
    if (installId.empty())
        return;
    std::lock_guard lock(writersMutex());
    // Reading inside the lock means two overlapping writers each start from the other's result
    // rather than from the same old set.
    auto ids = all(defaults);
    ids.insert(std::string(installId));
    writeSet(ids, defaults);
}

void RevokedPhones::unrevoke(std::string_view installId, UserDefaults& defaults)
{
    if (installId.empty())
        return;
    std::lock_guard lock(writersMutex());
    auto ids = all(defaults);
    ids.erase(std::string(installId));
    writeSet(ids, defaults);
}

} // namespace tovi
