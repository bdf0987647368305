#pragma once
// The sentence that opens the deliverables paragraph a run request appends to a prompt. The
// session catalog recognises prompts that carry it, so both must use this one constant unchanged.
#include <string_view>

namespace tovi {

inline constexpr std::string_view kDeliverablesSentence = "Deliverables: a per-run directory exists";

} // namespace tovi
