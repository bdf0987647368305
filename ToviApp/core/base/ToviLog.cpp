/*
 * Formats log lines on the calling thread and hands each one to a single serial queue. The queue
 * writes the line to standard error (unless asked not to) and appends it to tovi.log, rotating to
 * tovi.log.1 above kRotateAbove. Shared state lives in a LogState that is never freed. Its mutex
 * guards the folder override and the clock, which callers read, while queueFolder is touched only
 * by queue tasks and so needs no lock. flush() posts a marker task and waits for it, which works
 * because the queue runs tasks in order.
 */
#include "core/base/ToviLog.hpp"

#include "platform/Files.hpp"
#include "platform/Paths.hpp"
#include "platform/SerialQueue.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <optional>

namespace tovi::app {

namespace {

struct LogState {
    std::mutex mutex;
    std::filesystem::path folderOverride;
    std::function<QDateTime()> now;

    // Queue only: the folder lines currently go to, made (once) on first use.
    std::optional<std::filesystem::path> queueFolder;

    // Members are built in declaration order, so every field exists before the queue is
    // constructed.
    SerialQueue queue{"tovi.app.log"}; // last
};

// Never destroyed: threads may log while the process exits.
LogState& state()
{
    // The function-local static makes creation on first use thread-safe.
    static LogState* s = new LogState;
    return *s;
}

std::filesystem::path currentFolder()
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    // An empty override means the default state folder; the lock keeps a concurrent test override
    // from being read half-written.
    return s.folderOverride.empty() ? paths::stateFolder() : s.folderOverride;
}

void writeToStandardError(const QByteArray& line)
{
    files::writeAll(STDERR_FILENO, std::string_view(line.constData(), size_t(line.size())));
}

// On the queue. Every failure is swallowed: the line has already reached standard error.
void appendToFile(const QByteArray& line)
{
    LogState& s = state();
    // The folder is fixed at the first write, and again after a test override resets it, so later
    // override changes reach the queue only through that reset.
    if (!s.queueFolder) {
        s.queueFolder = currentFolder();
        paths::ensureUserFolder(*s.queueFolder);
    }
    const std::filesystem::path file = *s.queueFolder / "tovi.log";
    const std::string_view bytes(line.constData(), size_t(line.size()));

    struct stat st {};
    // If stat fails (normally because the file is missing), the file is written fresh with just
    // this line, mode 0600.
    if (::stat(file.c_str(), &st) != 0) {
        files::atomicWrite(file, bytes, 0600);
        return;
    }
    // The size is checked before appending, so a file can end a little past the limit. Remove and
    // rename failures are ignored and the new file is still written.
    if (std::uintmax_t(st.st_size) > ToviLog::kRotateAbove) {
        std::error_code ignored;
        std::filesystem::path backup = file;
        backup += ".1";
        std::filesystem::remove(backup, ignored);
        std::filesystem::rename(file, backup, ignored);
        files::atomicWrite(file, bytes, 0600);
        return;
    }
    // O_NOFOLLOW refuses a symbolic link standing in for the log file; if open fails, the line is
    // dropped.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    files::writeAll(fd, bytes);
    ::close(fd);
}

} // namespace

QByteArray ToviLog::formatLine(const QDateTime& when, const char* level, const QString& category, const QString& message)
{
    // The time is turned into UTC first, so the stamp does not depend on the local time zone.
    QByteArray line = when.toUTC().toString(Qt::ISODateWithMs).toUtf8();
    line += "  ";
    // Callers pass level names padded to five characters ("INFO ", "WARN "), which keeps the
    // columns aligned.
    line += level;
    line += "  ";
    line += category.toUtf8();
    line += "  ";
    line += message.toUtf8();
    line += '\n';
    return line;
}

void ToviLog::emit(const char* level, const QString& category, const QString& message, bool toStandardError)
{
    LogState& s = state();
    QDateTime when;
    {
        std::lock_guard lock(s.mutex);
        // The clock is read under the lock on the caller's thread, so the stamp is the time of the
        // call, not of the write.
        when = s.now ? s.now() : QDateTime::currentDateTimeUtc();
    }
    // Standard error is written before the file, so a failed file write still leaves the line
    // visible.
    s.queue.async([line = formatLine(when, level, category, message), toStandardError] {
        if (toStandardError)
            writeToStandardError(line);
        appendToFile(line);
    });
}

void ToviLog::debug(const QString& category, const QString& message) { emit("DEBUG", category, message); }
void ToviLog::info(const QString& category, const QString& message) { emit("INFO ", category, message); }
void ToviLog::warn(const QString& category, const QString& message) { emit("WARN ", category, message); }
void ToviLog::error(const QString& category, const QString& message) { emit("ERROR", category, message); }

void ToviLog::appendToFileOnly(Level level, const QString& category, const QString& message)
{
    // Indexed by the enum's value, so this order must match the declaration order of Level.
    static constexpr const char* kLevels[] = {"DEBUG", "INFO ", "WARN ", "ERROR"};
    emit(kLevels[static_cast<int>(level)], category, message, false);
}

bool ToviLog::flush(std::chrono::milliseconds timeout)
{
    LogState& s = state();
    // On the queue itself, waiting for a marker queued behind the current task could never finish,
    // so it returns false at once.
    if (s.queue.isCurrent())
        return false;
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    // The promise is shared so the task can still set it after a caller that timed out has
    // returned.
    s.queue.async([done] { done->set_value(); });
    return future.wait_for(timeout) == std::future_status::ready;
}

std::filesystem::path ToviLog::folder() { return currentFolder(); }

#ifdef TOVI_TEST_BUILD
void ToviLog::setFolderForTesting(const std::filesystem::path& folder)
{
    LogState& s = state();
    {
        std::lock_guard lock(s.mutex);
        s.folderOverride = folder;
    }
    // Cleared by a queue task placed after the lines already queued, so those still go to the old
    // folder and the next line reads the override.
    s.queue.async([] { state().queueFolder.reset(); });
}

void ToviLog::setNowForTesting(std::function<QDateTime()> now)
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    // An empty function makes emit fall back to the current UTC time.
    s.now = std::move(now);
}
#endif

} // namespace tovi::app
