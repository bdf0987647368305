#pragma once
// Random (version 4) UUIDs in canonical upper-case text: "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
#include <string>
#include <string_view>

namespace tovi {

std::string newUuidString();
// True for the canonical 8-4-4-4-12 hexadecimal form (either case).
bool isCanonicalUuid(std::string_view text);

} // namespace tovi
