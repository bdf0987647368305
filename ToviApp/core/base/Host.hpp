#pragma once
// This computer's name as every phone-facing and service-facing text gives it: PRETTY_HOSTNAME
// from /etc/machine-info (shell quoting undone, trimmed; bad UTF-8 or blank counts as absent),
// else gethostname(). The file is re-read only when its modification time, size or inode changes.
// Thread-safe; never blocks on anything but one stat() and, on a change, one small read.
#include <QString>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include <sys/types.h>

namespace tovi::app {

class Host {
public:
    explicit Host(std::filesystem::path machineInfo = "/etc/machine-info",
                  std::function<QString()> hostName = &Host::systemHostName);
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The pretty name when there is one, else the host name.
    QString displayName();
    // The pretty name alone (the file's PRETTY_HOSTNAME), nothing when absent.
    std::optional<QString> prettyName();

    static QString systemHostName();
    // PRETTY_HOSTNAME of machine-info text (the last assignment wins), unquoted and trimmed.
    static std::optional<QString> prettyNameFromMachineInfo(const QByteArray& contents);

private:
    struct Stamp {
        bool exists = false;
        struct timespec mtime {};
        off_t size = 0;
        ino_t inode = 0;
        bool operator==(const Stamp& o) const
        {
            return exists == o.exists && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec
                   && size == o.size && inode == o.inode;
        }
    };

    const std::filesystem::path m_machineInfo;
    const std::function<QString()> m_hostName;
    std::mutex m_mutex;
    bool m_cached = false;
    Stamp m_stamp;
    std::optional<QString> m_prettyName;
};

} // namespace tovi::app
