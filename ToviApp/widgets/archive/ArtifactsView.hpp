#pragma once
// The Deliverables section: the header with the count and stored size, the search field and the
// kind tabs, then the list of stored deliverables (a list view whose rows ArtifactRow paints as
// they scroll into view), or the "No deliverables yet." / "Nothing matches." panel. Row buttons
// and the context menu open, show in folder, open the note (via the navigation state) or ask to
// delete in a window-modal box (Escape cancels; the box is bound to the item it asked about).
// Opening a file that runs code offers "Show in Folder" instead. GUI thread; the library and the
// navigation state outlive the view.
#include "core/archive/ArtifactsLibrary.hpp"
#include "core/archive/DeliverablesModel.hpp"

#include <QVariantAnimation>
#include <QWidget>

#include <optional>
#include <vector>

class QAbstractItemModel;
class QListView;
class QMenu;
class QMessageBox;
class QStackedWidget;

namespace tovi::app {

class AppNavigation;
class ArtifactRow;
class DeliverableRowsModel;
class ListFilterBar;
class ProgramRefusalBox;
class SearchField;
class SectionHeaderBar;
class TEmptyState;
class TFilterTab;

class ArtifactsView : public QWidget {
    Q_OBJECT
public:
    ArtifactsView(ArtifactsLibrary& library, AppNavigation& nav, QWidget* parent = nullptr);
    ~ArtifactsView() override;

    SectionHeaderBar* header() const { return m_header; }
    SearchField* searchField() const;
    const std::vector<TFilterTab*>& tabs() const;
    QListView* listView() const { return m_list; }
    ArtifactRow* rowDelegate() const { return m_delegate; }
    TEmptyState* emptyPanel() const { return m_empty; }
    TEmptyState* noMatchPanel() const { return m_noMatch; }
    DeliverablesModel::Content content() const;
    // The rows' model: follows publications and filter changes with inserts, removes and changes.
    QAbstractItemModel* listModel() const;
    // The items shown, in order.
    std::vector<const ArtifactsLibrary::Item*> shownItems() const;
    DeliverablesModel::KindFilter kind() const { return m_kind; }
    void setKind(DeliverablesModel::KindFilter kind);

    // Row actions, as the buttons and the context menu run them.
    void requestDelete(const ArtifactsLibrary::Item& item);
    void openNote(const ArtifactsLibrary::Item& item);
    const std::optional<ArtifactsLibrary::Item>& pendingDelete() const { return m_pendingDelete; }
    QMessageBox* deleteDialog() const { return m_deleteDialog; }
    // The "can run programs" box while it is open.
    QMessageBox* refusalDialog() const;
    // The context menu of the item shown at `row`, parented to the view.
    QMenu* createContextMenu(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* createControls();
    void itemsPublished();
    void refilter();
    void updateSubtitle();
    void press(int row, const QPoint& pos);
    void hover(int row);
    void offerShowInFolder(const QString& itemId, const QString& path);
    const ArtifactsLibrary::Item* shownItem(int row) const;

    ArtifactsLibrary& m_library;
    AppNavigation& m_nav;
    std::vector<DeliverablesModel::SearchKey> m_keys;
    std::vector<int> m_filtered;
    DeliverablesModel::KindFilter m_kind = DeliverablesModel::KindFilter::all;
    QString m_query;
    std::optional<ArtifactsLibrary::Item> m_pendingDelete;

    SectionHeaderBar* m_header = nullptr;
    ListFilterBar* m_filters = nullptr;
    QStackedWidget* m_pages = nullptr;
    TEmptyState* m_empty = nullptr;
    TEmptyState* m_noMatch = nullptr;
    QListView* m_list = nullptr;
    DeliverableRowsModel* m_model = nullptr;
    ArtifactRow* m_delegate = nullptr;
    QMessageBox* m_deleteDialog = nullptr;
    ProgramRefusalBox* m_refusal = nullptr;
    QVariantAnimation m_hoverFade;
};

} // namespace tovi::app
