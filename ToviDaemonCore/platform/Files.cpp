/*
 * File helpers for the daemon. writeAll loops until a buffer is fully written. atomicWrite
 * replaces a file through a synced temporary in the same folder, followed by a rename.
 * readRegularFileOnce reads a bounded regular file and reports a failure in its ReadResult, and
 * retryPassingReadErrors repeats a read while the failure looks short-lived. The aside helpers
 * keep a copy of a corrupt file under a timestamped name. logLine and printLine write one line to
 * stderr or stdout and forward it to LineSink.
 */
#include "platform/Files.hpp"

#include "platform/Iso8601.hpp"
#include "platform/Uuid.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tovi::files {

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // write may take fewer bytes than asked, so the loop continues from where it stopped;
        // EINTR is retried.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

namespace {

void writeLineTo(int fd, std::string_view line)
{
    std::string buffer;
    buffer.reserve(line.size() + 1);
    buffer.append(line);
    buffer.push_back('\n');
    // The line and its newline go out in one buffer.
    writeAll(fd, buffer);
}

} // namespace

bool atomicWrite(const std::filesystem::path& target, std::string_view bytes, mode_t mode,
                 const std::function<void(std::string_view step)>& observer)
{
    auto observe = [&observer](std::string_view step) {
        if (observer)
            observer(step);
    };
    // A bare name such as "state.json" uses ".", which keeps the temporary file in the target's
    // folder, where rename can replace the target in one step.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    // A short name of fixed length: a target whose own name is near the 255-byte limit still fits.
    std::filesystem::path temp = folder / (".tovi-" + newUuidString() + ".tmp");
    // O_EXCL refuses an existing file instead of writing into it. The mode given to open is
    // reduced by the umask, which is why fchmod sets it exactly afterwards.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    observe("write");
    bool ok = writeAll(fd, bytes) && ::fchmod(fd, mode) == 0;
    if (ok) {
        observe("fsync"); // the content is on disk before the name can point at it
        ok = ::fsync(fd) == 0;
    }
    // errno is captured before close, which could overwrite it.
    int error = ok ? 0 : errno; // the first failure is the one worth telling
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok)
        observe("rename");
    // rename replaces the target in one step, so readers see either the old content or the new,
    // never a partial file.
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0) {
        // Make the rename itself durable.
        observe("fsync folder");
        int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A folder that cannot be opened or synced does not turn the result into false.
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
        return true;
    }
    if (ok)
        error = errno; // the rename failed
    ::unlink(temp.c_str());
    // errno is put back because unlink may change it.
    errno = error; // callers report why the write failed
    return false;
}

int openRegularFileForReading(const std::filesystem::path& path)
{
    // O_NONBLOCK keeps open from waiting on a FIFO with no writer. fstat then rejects anything not
    // regular, and blocking is restored for reads.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

ReadResult readRegularFileOnce(const std::filesystem::path& path, std::uint64_t maxBytes, const ReadFault& readFault)
{
    ReadResult result;
    // A test hook: a non-zero errno from readFault skips open and is reported as if open had
    // failed.
    const int fault = readFault ? readFault(path) : 0;
    int fd = fault ? -1 : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        result.errorNumber = fault ? fault : errno;
        // ENOENT and ENOTDIR mean missing; any other error means failed.
        result.error = (result.errorNumber == ENOENT || result.errorNumber == ENOTDIR) ? ReadError::missing
                                                                                       : ReadError::failed;
        return result;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        result.errorNumber = errno;
        ::close(fd);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        result.error = ReadError::notRegular;
        // A directory carries EISDIR so its message comes from strerror; other file kinds carry 0
        // and read "not a regular file".
        result.errorNumber = S_ISDIR(st.st_mode) ? EISDIR : 0;
        return result;
    }
    std::string bytes;
    if (st.st_size > 0)
        bytes.reserve(static_cast<size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), maxBytes) + 1));
    char chunk[65536];
    for (;;) {
        // Reads at most maxBytes + 1 bytes in total; the extra byte proves the file is too large
        // without reading all of it. Example: with maxBytes 10 and a 20-byte file, room is 11,
        // then 0, and 11 > 10 gives tooLarge. UINT64_MAX means no limit and avoids overflow in
        // maxBytes + 1.
        std::uint64_t room = maxBytes == UINT64_MAX ? sizeof chunk
                                                    : std::min<std::uint64_t>(sizeof chunk, maxBytes + 1 - bytes.size());
        if (room == 0)
            break;
        ssize_t n = ::read(fd, chunk, static_cast<size_t>(room));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.errorNumber = errno;
            ::close(fd);
            result.error = ReadError::failed;
            return result;
        }
        if (n == 0)
            break;
        bytes.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    if (maxBytes != UINT64_MAX && bytes.size() > maxBytes) {
        result.error = ReadError::tooLarge;
        result.errorNumber = EFBIG;
        return result;
    }
    result.bytes = std::move(bytes);
    return result;
}

ReadResult readRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes, const ReadFault& fault)
{
    return retryPassingReadErrors([&] { return readRegularFileOnce(path, maxBytes, fault); });
}

// Only a failed read with no bytes and one of EMFILE, ENFILE, ENOMEM or EINTR counts as passing.
bool isPassingReadError(const ReadResult& result)
{
    if (result.bytes || result.error != ReadError::failed)
        return false;
    const int e = result.errorNumber;
    return e == EMFILE || e == ENFILE || e == ENOMEM || e == EINTR;
}

ReadResult retryPassingReadErrors(const std::function<ReadResult()>& read)
{
    // Out of descriptors or memory is usually over in moments (another thread closes its files);
    // a few tries some milliseconds apart tell that from a lasting failure.
    constexpr int kAttempts = 7;
    std::chrono::milliseconds pause{10};
    ReadResult result = read();
    // Seven attempts with pauses of 10, 20, 40, 80, 160 and 320 ms, so at most 630 ms spent
    // sleeping.
    for (int attempt = 1; attempt < kAttempts && isPassingReadError(result); ++attempt) {
        std::this_thread::sleep_for(pause);
        pause *= 2;
        result = read();
    }
    return result;
}

std::string readFailureReason(const ReadResult& result, std::uint64_t maxBytes)
{
    switch (result.error) {
    case ReadError::tooLarge:
        return "larger than " + std::to_string(maxBytes) + " bytes";
    case ReadError::notRegular:
        return result.errorNumber != 0 ? std::strerror(result.errorNumber) : "not a regular file";
    case ReadError::missing:
    case ReadError::failed:
        break;
    }
    // missing, failed and an unknown error fall back to strerror, or to "read failed" when no
    // errno was kept.
    return result.errorNumber != 0 ? std::strerror(result.errorNumber) : "read failed";
}

std::string describeReadFailure(const std::filesystem::path& path, const ReadResult& result, std::uint64_t maxBytes)
{
    return "cannot read " + path.string() + ": " + readFailureReason(result, maxBytes);
}

bool isPlainPathComponent(std::string_view name)
{
    // Rejects empty, ".", ".." and any slash or NUL, so a path built by joining the name to a
    // folder stays directly inside that folder.
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

namespace {

// Gives `path` a ".corrupt-" name through `place` (false with errno set), never replacing an
// earlier copy kept aside in the same second.
template<typename Place>
std::optional<std::filesystem::path> placeAside(const std::filesystem::path& path, Place place)
{
    // The stamp is taken once, so retries differ only by their numeric suffix.
    std::string stamp = formatIso8601(std::chrono::system_clock::now());
    for (int attempt = 0;; ++attempt) {
        std::filesystem::path aside = path;
        // Gives "<path>.corrupt-<stamp>" first, then "-1", "-2" and so on appended.
        aside += ".corrupt-" + stamp + (attempt ? "-" + std::to_string(attempt) : "");
        if (place(aside))
            return aside;
        // Stops at an error other than EEXIST, or after 1002 tries (attempts 0 to 1001).
        if (errno != EEXIST || attempt > 1000)
            return std::nullopt;
    }
}

} // namespace

std::optional<std::filesystem::path> moveAsideCorrupt(const std::filesystem::path& path)
{
    auto aside = placeAside(path, [&](const std::filesystem::path& to) {
        // With RENAME_NOREPLACE, renameat2 fails with EEXIST instead of replacing an earlier copy,
        // which lets placeAside try the next suffix.
        return ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
    });
    if (aside)
        logLine("tovi-daemon: " + path.string() + " could not be decoded; kept it as " + aside->string());
    return aside;
}

std::optional<std::filesystem::path> linkAsideCorrupt(const std::filesystem::path& path)
{
    // link leaves the original in place under its name and adds a second name for it; an existing
    // target fails with EEXIST.
    return placeAside(path, [&](const std::filesystem::path& to) { return ::link(path.c_str(), to.c_str()) == 0; });
}

void logLine(std::string_view line, LineSink::Level level)
{
    // The line goes to stderr first and is then forwarded to LineSink at the given level.
    writeLineTo(STDERR_FILENO, line);
    LineSink::forward(level, line);
}

void printLine(std::string_view line, LineSink::Level level)
{
    writeLineTo(STDOUT_FILENO, line);
    LineSink::forward(level, line);
}

} // namespace tovi::files
