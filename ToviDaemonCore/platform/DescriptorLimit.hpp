#pragma once
// The process's limit on open descriptors. The server raises the soft limit to the hard one when
// it starts, so many connections (each one descriptor, a download two) do not run out early.
#include <cstdint>
#include <optional>

namespace tovi::descriptors {

struct Limit {
    std::uint64_t soft;
    std::uint64_t hard;
};

std::optional<Limit> current();
// Sets the soft limit to the hard limit; returns the limit now in force (nullopt when unknown).
std::optional<Limit> raiseSoftToHard();

} // namespace tovi::descriptors
