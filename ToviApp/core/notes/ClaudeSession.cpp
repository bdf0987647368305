/*
 * Matches an archived run to a Claude Code session by listing the run's project log folder for
 * .jsonl files and taking the one whose modification time lies nearest the run's interval; the
 * file's stem is the session id.
 */
#include "core/notes/ClaudeSession.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <system_error>

namespace tovi::app {

namespace {

// Modification time in seconds since the epoch, nanoseconds included, from stat's st_mtim; nullopt
// when stat fails.
std::optional<double> modifiedSeconds(const std::filesystem::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
}

double secondsOf(SystemTime time) { return std::chrono::duration<double>(time.time_since_epoch()).count(); }

} // namespace

QString claudeProjectFolderName(const QString& cwd)
{
    QString name = cwd;
    // Only '/' and '.' are replaced, so "/a/b.c" gives "-a-b-c"; an empty cwd gives an empty name
    // and no session.
    name.replace(u'/', u'-');
    name.replace(u'.', u'-');
    return name;
}

std::optional<QString> resolveClaudeSession(const std::filesystem::path& projectsRoot, const QString& cwd,
                                            SystemTime startedAt, std::int64_t durationMs)
{
    const QString folderName = claudeProjectFolderName(cwd);
    if (folderName.isEmpty())
        return std::nullopt;
    const std::filesystem::path folder = projectsRoot / folderName.toStdString();
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error)
        return std::nullopt;

    const double begin = secondsOf(startedAt);
    // A negative duration counts as zero. Example: started at 1000 s with durationMs 60000 gives
    // [1000, 1060]; a log modified at 1100 is 40 s away, one at 1030 is 0.
    const double end = begin + static_cast<double>(std::max<std::int64_t>(durationMs, 0)) / 1000.0;
    std::optional<QString> best;
    double bestDistance = INFINITY;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        // A failed step ends the listing but keeps the best log found so far.
        if (error)
            break;
        const std::filesystem::path& path = it->path();
        if (path.extension() != ".jsonl")
            continue;
        // An unreadable time counts as the distant past, which is never near enough.
        const double modified = modifiedSeconds(path).value_or(-INFINITY);
        const double distance = modified < begin ? begin - modified : modified > end ? modified - end : 0.0;
        // Strictly less: of equal distances the first listed stays, and a log with an unreadable
        // time (distance infinity) is never taken.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = QString::fromStdString(path.stem().string());
        }
    }
    // A distance of exactly 1800 s is too far; no .jsonl file at all also gives nullopt.
    if (!best || !(bestDistance < kClaudeSessionWindowSeconds))
        return std::nullopt;
    return best;
}

} // namespace tovi::app
