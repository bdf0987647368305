#pragma once
// The hardware id sent with a rendezvous registration: HMAC-SHA256 keyed by this machine's id
// (the first line of /etc/machine-id, trimmed) over a fixed application id, as 64 lower-case hex
// digits. The machine id itself never leaves the machine, and another program keyed the same way
// gets an unrelated value. Reads one small file; any thread.
#include <QString>

#include <filesystem>
#include <optional>

namespace tovi::app {

inline constexpr const char* kHardwareIdApplicationId = "tovi.rendezvous.hardware-id.v1";

// Absent when the file is missing, unreadable or its first line is empty.
std::optional<QString> hardwareId(const std::filesystem::path& machineIdFile = "/etc/machine-id");

} // namespace tovi::app
