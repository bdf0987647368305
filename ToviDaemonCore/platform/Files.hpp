#pragma once
// Small file helpers shared by the stores and routes: atomic replace, bounded reads of regular
// files that never block on a FIFO (with the errno of a failure, a retry of failures that pass and
// the reason as text), the one-path-component rule, and keeping a corrupt file aside.
#include "platform/LineSink.hpp"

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
// `observe`, when set, is told each step as it happens ("write", "fsync", "rename", "fsync folder").
bool atomicWrite(const std::filesystem::path& target, std::string_view bytes, mode_t mode = 0600,
                 const std::function<void(std::string_view step)>& observe = {});

enum class ReadError { missing, notRegular, tooLarge, failed };
struct ReadResult {
    std::optional<std::string> bytes;
    ReadError error = ReadError::failed; // meaningful when bytes is empty
    // Why, when bytes is empty: the errno of the failed open, fstat or read; EISDIR for a folder
    // (0 for another non-regular file); EFBIG for a file over maxBytes.
    int errorNumber = 0;
};
// Asked before each read attempt: a non-zero errno makes that attempt fail with it as if open()
// had (a file that cannot be read, a passing shortage). Tests pass one; the programs none.
using ReadFault = std::function<int(const std::filesystem::path& path)>;
// Opens non-blocking, checks after open that it is a regular file, and reads at most maxBytes.
// A file larger than maxBytes gives tooLarge (never more than maxBytes + 1 bytes are read).
// Passing failures are tried again (retryPassingReadErrors). Only `missing` means there is no
// file: every other error leaves a file that exists and must not be taken for an empty one.
ReadResult readRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes = UINT64_MAX,
                           const ReadFault& fault = {});
// readRegularFile's single attempt, for a caller that retries through a reader of its own.
ReadResult readRegularFileOnce(const std::filesystem::path& path, std::uint64_t maxBytes = UINT64_MAX,
                               const ReadFault& fault = {});

// A failure that says nothing about the file and may be gone a moment later: out of descriptors
// (EMFILE, ENFILE), out of memory (ENOMEM) or an interrupted call (EINTR).
bool isPassingReadError(const ReadResult& result);
// Calls `read` again, after a short pause that doubles each time (about 0.6 s in all), while it
// fails with a passing error; then returns its last result. Blocks the calling thread meanwhile.
ReadResult retryPassingReadErrors(const std::function<ReadResult()>& read);
// Why a read gave no bytes, for a log line or an alert: "Permission denied", "Is a directory",
// "larger than 65536 bytes" (with maxBytes), "not a regular file", "No such file or directory".
std::string readFailureReason(const ReadResult& result, std::uint64_t maxBytes = UINT64_MAX);
// "cannot read <path>: <reason>", the line every owner of a file it could not read logs or shows.
std::string describeReadFailure(const std::filesystem::path& path, const ReadResult& result,
                                std::uint64_t maxBytes = UINT64_MAX);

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

// Writes one diagnostic line (a newline is added) to standard error with a single write, then
// hands it to the installed LineSink at `level` (info for a line that reports a success or a
// routine fact).
void logLine(std::string_view line, LineSink::Level level = LineSink::Level::warn);
// The same to standard output (the listening and index lines, and the per-request lines at debug).
void printLine(std::string_view line, LineSink::Level level = LineSink::Level::info);

} // namespace tovi::files
