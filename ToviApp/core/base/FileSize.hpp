#pragma once
// A file's size as the file views write it: decimal units, "Zero KB", "1 byte", "999 bytes",
// whole kilobytes ("12 KB"), megabytes with one decimal ("1.2 MB"), gigabytes and above with
// two ("3.04 GB"); trailing zeros dropped, plain decimal point. Shared by the run timeline and the
// Deliverables section. Pure.
#include <QString>

#include <cstdint>

namespace tovi::app {

QString fileByteCount(std::int64_t bytes);

} // namespace tovi::app
