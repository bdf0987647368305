/*
 * Finds Tovi's per-user folders from environment variables read on each call, falling back to the
 * home folder, which comes from $HOME or the password database. ensureUserFolder first creates
 * missing parents, recursively, and then the folder itself.
 */
#include "platform/Paths.hpp"

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tovi::paths {
namespace {

std::string stripTrailingSlashes(std::string path)
{
    // size > 1 keeps the root "/" intact.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::filesystem::path xdgFolder(const char* variable, const char* fallbackBelowHome)
{
    const char* value = std::getenv(variable);
    // The XDG rules ignore relative values.
    if (value && value[0] == '/')
        return std::filesystem::path(stripTrailingSlashes(value)) / "Tovi";
    return homeFolder() / fallbackBelowHome / "Tovi";
}

} // namespace

std::filesystem::path homeFolder()
{
    const char* home = std::getenv("HOME");
    return homeFolder(home ? std::optional<std::string>(home) : std::nullopt);
}

std::filesystem::path homeFolder(const std::optional<std::string>& homeVariable)
{
    if (homeVariable && !homeVariable->empty())
        return stripTrailingSlashes(*homeVariable);
    // sysconf returns -1 when there is no fixed limit; a 16384-byte buffer is used in that case.
    // "/" is the answer when no password entry is found.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return stripTrailingSlashes(result->pw_dir);
    return "/";
}

std::filesystem::path dataFolder() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path stateFolder() { return xdgFolder("XDG_STATE_HOME", ".local/state"); }
std::filesystem::path configFolder() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }

bool ensureUserFolder(const std::filesystem::path& folder)
{
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec))
        return true;
    // The root is its own parent, which ends the recursion. The parent's result is ignored because
    // the final check reports the outcome.
    if (folder.has_parent_path() && folder.parent_path() != folder)
        ensureUserFolder(folder.parent_path());
    // The process umask can narrow the 0700 mode further.
    if (::mkdir(folder.c_str(), 0700) == 0)
        return true;
    // A failed mkdir still counts when the folder now exists, for example because another process
    // made it first; a path that exists as a file gives false.
    return std::filesystem::is_directory(folder, ec);
}

} // namespace tovi::paths
