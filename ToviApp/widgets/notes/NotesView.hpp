#pragma once
// The Notes section: the archive's notes in a searchable list grouped by last update (left, 300
// wide) and the selected note's header and run history (right, a column at most 688 wide). Row
// menus open, show the project folder, copy the id and delete; the header resumes the last run in
// Claude Code, shows the project folder and deletes. Dialogs are window-modal QMessageBoxes shown
// with open() (Cancel on Escape). All rules live in NotesViewModel. GUI thread.
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tovi::app {

class AppNavigation;
class ArchiveNoteRow;
class ClaudeResume;
class Clock;
class DeliverableOpener;
class DesktopPort;
class ListRowHover;
class NotesLibrary;
class NoteRowsModel;
class NotesViewModel;
class ProgramRefusalBox;

class NotesView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kListWidth = 300;
    static constexpr int kDetailMaxWidth = 688;

    struct Services {
        NotesLibrary& library;
        AppNavigation& nav;
        DesktopPort& desktop;
        DeliverableOpener& opener;
        ClaudeResume& resume;
        Clock& clock;
        std::function<QString()> claudeBin; // AppConfig::claudeBin in the app
        QString homeFolder;
    };

    explicit NotesView(Services services, QWidget* parent = nullptr);
    ~NotesView() override;

    NotesViewModel& model() { return *m_model; }
    QLineEdit* searchField() const { return m_search; }
    // The note list: a list view over the rows model, drawn by the row delegate.
    QListView* listView() const { return m_list; }
    NoteRowsModel& listRows() const { return *m_rows; }
    ArchiveNoteRow* rowDelegate() const { return m_delegate; }
    QMessageBox* deleteDialog() const { return m_deleteDialog; }
    // The "can run programs" box while it is open.
    QMessageBox* refusalDialog() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Puts the header's buttons under its texts where the title's longest word leaves no room
    // beside them, so the title wraps in the width there is and the buttons keep theirs.
    void fitDetailHeader();

private:
    QWidget* createListPane();
    QWidget* createDetailPane();
    QWidget* createSearchField();
    QWidget* createDetailHeader();
    void updateList();
    void selectRow(int row);
    void rebuildDetail();
    void updateDetailInPlace();
    void updatePage();
    void consumePending();
    void showRowMenu(const QString& noteId, const QPoint& globalPos);
    void showFolder(const QString& folder);
    void syncDeleteDialog();
    void offerShowInFolder(const QString& path);

    Services m_services;
    NotesViewModel* m_model;
    QStackedWidget* m_pages = nullptr;     // empty archive, or the two panes
    QLineEdit* m_search = nullptr;         // the search field's editor
    QStackedWidget* m_listPages = nullptr; // the list, or "Nothing matches"
    QListView* m_list = nullptr;
    NoteRowsModel* m_rows = nullptr;
    ListRowHover* m_hover = nullptr;
    ArchiveNoteRow* m_delegate = nullptr;
    QWidget* m_noMatch = nullptr;
    QStackedWidget* m_detailPages = nullptr; // "Select a note", or the note
    QScrollArea* m_detailScroll = nullptr;
    // The note the detail page shows, and the parts an update of that note changes in place.
    std::optional<std::string> m_detailNoteId;
    QVBoxLayout* m_detailStack = nullptr;
    QWidget* m_detailHeader = nullptr;
    QPointer<QLabel> m_headerTitle;    // its title; gone with the header
    QBoxLayout* m_headerRow = nullptr; // texts beside the buttons, or above them when narrow
    QBoxLayout* m_headerButtons = nullptr;
    QVBoxLayout* m_runsLayout = nullptr;
    QPointer<QMessageBox> m_deleteDialog;
    ProgramRefusalBox* m_refusal = nullptr;
    bool m_closingDialog = false;
};

} // namespace tovi::app
