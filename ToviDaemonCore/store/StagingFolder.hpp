#pragma once
// A run's staging folder, opened without following links: the tool that wrote into it may have
// put a link in its place or inside it, and nothing here may list, read for storing, or delete
// through such a link. Under the store's root every component below the root is opened with
// O_NOFOLLOW; a folder elsewhere (given by a caller) has only its last component checked. Entries
// are removed through the opened folder (unlinkat), sub-folders through their own descriptors, so
// a link inside is removed itself and never followed. Not thread-safe; the artifact store uses
// one on its queue at a time.
#include <filesystem>
#include <string>
#include <vector>

namespace tovi {

class StagingFolder {
public:
    StagingFolder(const std::filesystem::path& root, const std::filesystem::path& path);
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    // The real folder is open; entries may be listed, opened and removed.
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // A symbolic link stands where the folder should be.
    bool isLink() const { return m_isLink; }

    // Names in the folder, hidden ones included, in byte order (code-point order for UTF-8).
    std::vector<std::string> names() const;
    // Removes one entry of the folder: a file or link itself, a sub-folder with everything in it.
    void removeEntry(const std::string& name) const;
    // Removes what stands at the folder's path: the folder with everything in it, or the link or
    // file in its place. Nothing when its parent could not be opened without following a link.
    void removeAll() const;

    // Removes the entry `name` of the folder open as `parentFd` as removeEntry() does.
    static void removeEntryAt(int parentFd, const std::string& name);
    // Names in an opened folder, without "." and "..", sorted.
    static std::vector<std::string> namesIn(int folderFd);

private:
    int m_parentFd = -1;
    int m_fd = -1;
    std::string m_name;
    bool m_isLink = false;
};

} // namespace tovi
