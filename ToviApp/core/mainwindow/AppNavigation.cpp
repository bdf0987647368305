/*
 * Holds the navigation state and emits each change signal only when its value really changes.
 * openNote sets the pending id before switching section, so a Notes section reacting to
 * sectionChanged already finds the id.
 */
#include "core/mainwindow/AppNavigation.hpp"

namespace tovi::app {

AppNavigation::AppNavigation(QObject* parent)
    : QObject(parent)
{
}

void AppNavigation::setSection(MainSection section)
{
    if (m_section == section)
        return;
    m_section = section;
    Q_EMIT sectionChanged(section);
}

void AppNavigation::setPendingNoteId(const QString& noteId)
{
    if (m_pendingNoteId == noteId)
        return;
    m_pendingNoteId = noteId;
    Q_EMIT pendingNoteIdChanged(noteId);
}

void AppNavigation::openNote(const QString& noteId)
{
    setPendingNoteId(noteId);
    setSection(MainSection::notes);
}

void AppNavigation::requestSearchFocus()
{
    // The counter changes on every call, so repeated requests each emit.
    ++m_searchFocusRequest;
    Q_EMIT searchFocusRequestChanged(m_searchFocusRequest);
}

} // namespace tovi::app
