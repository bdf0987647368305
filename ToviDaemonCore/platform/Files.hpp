#pragma once
// Small file helpers shared by the stores and routes: atomic replace, bounded reads of regular
// files that never block on a FIFO, the one-path-component rule, and keeping a corrupt file aside.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovi::files {

// Writes `bytes` to a temporary file in the same folder (its name does not end in ".json"),
// fsyncs it, gives it `mode` and renames it over `target`. False (and no partial target) on failure,
// with errno telling why.
bool atomicWrite(const std::filesystem::path& target, std::string_view bytes, mode_t mode = 0600);
// Test seam: told each step of atomicWrite as it happens ("write", "fsync", "rename",
// "fsync folder"); null stops it. Set it while no write runs.
void setAtomicWriteObserverForTesting(std::function<void(std::string_view step)> observer);

enum class ReadError { missing, notRegular, tooLarge, failed };
struct ReadResult {
    std::optional<std::string> bytes;
    ReadError error = ReadError::failed; // meaningful when bytes is empty
    // Why it failed, as errno: ENOENT or ENOTDIR when missing, EISDIR for a folder, EINVAL for
    // another kind of file, EFBIG when too large, else the error of open, fstat or read.
    int errorNumber = 0;
};
// Opens non-blocking, checks after open that it is a regular file, and reads at most maxBytes.
// A file larger than maxBytes gives tooLarge (never more than maxBytes + 1 bytes are read).
ReadResult readRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes = UINT64_MAX);

// readRegularFile for a file the caller relies on: failures that pass (EINTR, EAGAIN, EMFILE,
// ENFILE, ENOMEM) are tried again a few times, a few milliseconds apart, before they count.
ReadResult readRegularFileRetrying(const std::filesystem::path& path, std::uint64_t maxBytes = UINT64_MAX);
// "cannot read <path>: <reason>" for a failed read ("Permission denied", "Is a directory", ...).
std::string describeReadFailure(const std::filesystem::path& path, const ReadResult& read);

// Opens a regular file for reading (non-blocking open, O_NONBLOCK cleared after the check). -1 otherwise.
int openRegularFileForReading(const std::filesystem::path& path);

// True for one plain path component: not empty, not "." or "..", no "/" and no NUL.
bool isPlainPathComponent(std::string_view name);

// Renames an existing file that failed to decode to name + ".corrupt-" + UTC time and writes one
// "tovi-daemon: " line about it to standard error. Returns the new path when the rename worked.
std::optional<std::filesystem::path> moveAsideCorrupt(const std::filesystem::path& path);
// Keeps a copy of such a file under the same kind of name (a second hard link; the file itself
// stays where it is) and logs nothing. Returns the copy's path when the link was made.
std::optional<std::filesystem::path> linkAsideCorrupt(const std::filesystem::path& path);

// Writes all of `bytes` to a blocking descriptor, retrying after EINTR; false at the first error
// (EPIPE when a pipe's reader is gone: SIGPIPE must be blocked or ignored for that to be an error).
bool writeAll(int fd, std::string_view bytes);

// Writes one diagnostic line (a newline is added) to standard error with a single write.
void logLine(std::string_view line);
// The same to standard output (for the two unprefixed lines the daemon prints).
void printLine(std::string_view line);

} // namespace tovi::files
