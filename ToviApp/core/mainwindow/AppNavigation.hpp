#pragma once
// Which section the main window shows, which note the Notes section opens next, and requests for
// search focus: shared by views that do not know each other. One instance, owned by the
// application object. GUI thread only.
//
// Opening a note from elsewhere: openNote(id) sets pendingNoteId, then section = notes; the Notes
// section selects it and calls clearPendingNoteId(). Search focus: requestSearchFocus() bumps
// searchFocusRequest; sections with a search field focus it on every change.
#include "core/mainwindow/MainSection.hpp"

#include <QObject>
#include <QString>

namespace tovi::app {

class AppNavigation : public QObject {
    Q_OBJECT
    Q_PROPERTY(tovi::app::MainSection section READ section WRITE setSection NOTIFY sectionChanged)
    Q_PROPERTY(QString pendingNoteId READ pendingNoteId WRITE setPendingNoteId NOTIFY pendingNoteIdChanged)
    Q_PROPERTY(int searchFocusRequest READ searchFocusRequest NOTIFY searchFocusRequestChanged)
public:
    explicit AppNavigation(QObject* parent = nullptr);

    MainSection section() const { return m_section; }
    void setSection(MainSection section);

    // Empty: nothing pending (note ids are never empty).
    QString pendingNoteId() const { return m_pendingNoteId; }
    bool hasPendingNote() const { return !m_pendingNoteId.isEmpty(); }
    void setPendingNoteId(const QString& noteId);
    void clearPendingNoteId() { setPendingNoteId(QString()); }
    // pendingNoteId = noteId, then section = notes.
    void openNote(const QString& noteId);

    int searchFocusRequest() const { return m_searchFocusRequest; }
    void requestSearchFocus();

Q_SIGNALS:
    void sectionChanged(tovi::app::MainSection section);
    void pendingNoteIdChanged(const QString& noteId);
    void searchFocusRequestChanged(int request);

private:
    MainSection m_section = MainSection::home;
    QString m_pendingNoteId;
    int m_searchFocusRequest = 0;
};

} // namespace tovi::app
