/*
 * Gives the computer's display name from a machine-info file's PRETTY_HOSTNAME, falling back to a
 * host-name function. The file is split into logical lines and the value's shell quoting is
 * undone. prettyName keeps the result under a mutex with the file's stat stamp, so a call normally
 * costs one stat().
 */
#include "core/base/Host.hpp"

#include "platform/Files.hpp"

#include <QStringDecoder>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace tovi::app {

namespace {

constexpr std::uint64_t kMaxMachineInfoBytes = 64 * 1024;

// One value as a POSIX shell would read it after "KEY=": unquoted text with backslash escapes,
// '…' taken literally, "…" with \" \\ \$ \` and \newline escapes; adjacent pieces join. Stops at
// unquoted whitespace or '#'. Nothing when a quote is not closed.
std::optional<QByteArray> unquoteShellValue(const QByteArray& text)
{
    QByteArray out;
    qsizetype i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '#')
            break;
        // For example, 'a b'c gives "a bc", "My \"Box\"" gives My "Box", and Box # note stops at
        // the space and gives "Box".
        if (c == '\'') {
            const qsizetype end = text.indexOf('\'', i + 1);
            if (end < 0)
                return std::nullopt;
            out += text.mid(i + 1, end - i - 1);
            i = end + 1;
        } else if (c == '"') {
            ++i;
            bool closed = false;
            while (i < text.size()) {
                const char d = text[i];
                if (d == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (d == '\\' && i + 1 < text.size()) {
                    const char e = text[i + 1];
                    if (e == '"' || e == '\\' || e == '$' || e == '`') {
                        out += e;
                        i += 2;
                        continue;
                    }
                    if (e == '\n') {
                        i += 2;
                        continue;
                    }
                }
                out += d;
                ++i;
            }
            if (!closed)
                return std::nullopt;
        } else if (c == '\\') {
            // A lone trailing backslash adds nothing and steps past the end, which ends the loop.
            if (i + 1 < text.size())
                out += text[i + 1];
            i += 2;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

} // namespace

Host::Host(std::filesystem::path machineInfo, std::function<QString()> hostName)
    : m_machineInfo(std::move(machineInfo))
    , m_hostName(std::move(hostName))
{
}

QString Host::systemHostName()
{
    // The buffer is zeroed and gethostname gets one byte less than its size, so the text stays
    // terminated even when the name is cut short.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return QString();
    return QString::fromLocal8Bit(name);
}

std::optional<QString> Host::prettyNameFromMachineInfo(const QByteArray& contents)
{
    std::optional<QByteArray> value;
    // Lines joined by a backslash-newline inside quotes stay one assignment: split on newlines
    // that are not escaped.
    qsizetype start = 0;
    // The <= test, together with the end check below, also visits a last line that has no trailing
    // newline. Empty contents end after one empty pass.
    while (start <= contents.size()) {
        qsizetype end = start;
        char quote = 0;
        while (end < contents.size()) {
            const char c = contents[end];
            // A backslash outside single quotes hides the next byte, so an escaped quote does not
            // toggle quoting and an escaped newline does not end the line.
            if (c == '\\' && quote != '\'' && end + 1 < contents.size()) {
                end += 2;
                continue;
            }
            if ((c == '"' || c == '\'') && (quote == 0 || quote == c))
                quote = quote ? 0 : c;
            else if (c == '\n' && quote == 0)
                break;
            ++end;
        }
        const QByteArray line = contents.mid(start, end - start).trimmed();
        start = end + 1;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith("PRETTY_HOSTNAME=")) {
            // sizeof counts the terminating NUL, hence minus one. A value that fails to unquote
            // leaves an earlier assignment's value in place.
            if (auto parsed = unquoteShellValue(line.mid(int(sizeof "PRETTY_HOSTNAME=") - 1)))
                value = std::move(parsed);
        }
        if (end >= contents.size())
            break;
    }
    if (!value)
        return std::nullopt;
    // The decoding is stateless and checked with hasError, so invalid UTF-8 gives no name rather
    // than replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*value);
    if (decoder.hasError())
        return std::nullopt;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<QString> Host::prettyName()
{
    Stamp stamp;
    // stat runs before the lock is taken. A missing file stamps as not existing, and that result
    // is cached like any other.
    struct stat st {};
    if (::stat(m_machineInfo.c_str(), &st) == 0) {
        stamp.exists = true;
        stamp.mtime = st.st_mtim;
        stamp.size = st.st_size;
        stamp.inode = st.st_ino;
    }
    std::lock_guard lock(m_mutex);
    if (m_cached && stamp == m_stamp)
        return m_prettyName;
    m_prettyName.reset();
    if (stamp.exists) {
        const auto read = files::readRegularFile(m_machineInfo, kMaxMachineInfoBytes);
        // If the read fails, the name stays empty and the stamp is still stored, so the file is
        // not read again until its stamp changes.
        if (read.bytes)
            m_prettyName = prettyNameFromMachineInfo(QByteArray::fromStdString(*read.bytes));
    }
    m_stamp = stamp;
    m_cached = true;
    return m_prettyName;
}

QString Host::displayName()
{
    if (auto pretty = prettyName())
        return *pretty;
    return m_hostName ? m_hostName() : QString();
}

} // namespace tovi::app
