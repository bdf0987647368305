#include "store/StagingFolder.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovi {
namespace {

// Each level of a tree being removed holds one descriptor; a tree deeper than this (only a tool
// bent on it makes one) keeps what lies below, and its folders stay.
constexpr int kMaxRemovalDepth = 128;

constexpr int kStagingFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

void removeEntryAtDepth(int parentFd, const std::string& name, int depth)
{
    struct stat st {};
    if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlinkat(parentFd, name.c_str(), 0);
        return;
    }
    if (depth >= kMaxRemovalDepth)
        return;
    const int fd = ::openat(parentFd, name.c_str(), kStagingFolderOpenFlags);
    if (fd < 0) {
        // Replaced by a link (or a file) since the check: that goes itself.
        if (errno == ELOOP || errno == ENOTDIR)
            ::unlinkat(parentFd, name.c_str(), 0);
        return;
    }
    for (const std::string& inner : StagingFolder::namesIn(fd))
        removeEntryAtDepth(fd, inner, depth + 1);
    ::close(fd);
    ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
}

} // namespace

std::vector<std::string> StagingFolder::namesIn(int folderFd)
{
    std::vector<std::string> names;
    const int listFd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

void StagingFolder::removeEntryAt(int parentFd, const std::string& name) { removeEntryAtDepth(parentFd, name, 0); }

StagingFolder::StagingFolder(const std::filesystem::path& root, const std::filesystem::path& path)
{
    const std::filesystem::path normal = path.lexically_normal();
    const std::filesystem::path relative = normal.lexically_relative(root.lexically_normal());
    // The root itself and the store inside it are never anybody's staging folder.
    if (relative == "." || (!relative.empty() && *relative.begin() == ".store"))
        return;
    const bool underRoot = !relative.empty() && *relative.begin() != "..";
    std::vector<std::string> components;
    if (underRoot) {
        m_parentFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (const auto& component : relative)
            components.push_back(component.string());
    } else {
        // Outside the store's root the caller vouches for the folders above the last component.
        m_parentFd = ::open(normal.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        components.push_back(normal.filename().string());
    }
    if (m_parentFd < 0 || components.empty() || components.back().empty())
        return;
    m_name = components.back();
    components.pop_back();
    for (const std::string& component : components) {
        const int next = ::openat(m_parentFd, component.c_str(), kStagingFolderOpenFlags);
        ::close(m_parentFd);
        m_parentFd = next;
        if (m_parentFd < 0)
            return; // a link above the folder: nothing is done through it
    }
    m_fd = ::openat(m_parentFd, m_name.c_str(), kStagingFolderOpenFlags);
    if (m_fd >= 0)
        return;
    struct stat st {};
    m_isLink = ::fstatat(m_parentFd, m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

StagingFolder::~StagingFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_parentFd >= 0)
        ::close(m_parentFd);
}

std::vector<std::string> StagingFolder::names() const { return m_fd >= 0 ? namesIn(m_fd) : std::vector<std::string>{}; }

void StagingFolder::removeEntry(const std::string& name) const
{
    if (m_fd >= 0)
        removeEntryAt(m_fd, name);
}

void StagingFolder::removeAll() const
{
    if (m_parentFd >= 0 && !m_name.empty())
        removeEntryAt(m_parentFd, m_name);
}

} // namespace tovi
