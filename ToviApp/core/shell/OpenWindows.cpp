/*
 * Tracks open window ids in a set; closedByUser() returns true only for the first close that
 * empties it with no quit under way and no tray host.
 */
#include "core/shell/OpenWindows.hpp"

namespace tovi::app {

void OpenWindows::shown(const QString& id) { m_open.insert(id); }

void OpenWindows::hiddenByProgram(const QString& id) { m_open.remove(id); }

bool OpenWindows::closedByUser(const QString& id, bool trayHostPresent)
{
    m_open.remove(id);
    if (!m_open.isEmpty() || m_quitting || m_noticeGiven || trayHostPresent)
        return false;
    m_noticeGiven = true;
    return true;
}

} // namespace tovi::app
