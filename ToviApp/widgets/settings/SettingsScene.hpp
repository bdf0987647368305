#pragma once
// The "Tovi Settings" window's content: a fixed 560x460 view with a bar of four tab buttons over
// a hairline and a scrolling pane showing the selected tab (General, Projects, Connection,
// Advanced), each a column of group cards of rows. Every decision and action lives in
// SettingsSceneModel; this view draws it and forwards clicks. Each show refills the drafts; each
// time General shows, the login item's status is read again. GUI thread.
#include "core/settings/SettingsSceneModel.hpp"

#include <QHash>
#include <QWidget>

class QScrollArea;

namespace tovi::app {

class SettingsTabButton;

class SettingsScene : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kSize{560, 460};

    SettingsScene(SettingsSceneModel::Services services, QWidget* parent = nullptr);
    ~SettingsScene() override;

    SettingsSceneModel& model() { return *m_model; }
    // The page of a tab (built once) and the pane's scroll area.
    QWidget* page(SettingsSceneModel::Tab tab) const { return m_pages.value(int(tab)); }
    QScrollArea* pane() const { return m_pane; }
    SettingsTabButton* tabButton(SettingsSceneModel::Tab tab) const { return m_tabButtons.value(int(tab)); }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* createTabBar();
    QWidget* createGeneralTab();
    QWidget* createProjectsTab();
    QWidget* createConnectionTab();
    QWidget* createAdvancedTab();
    void showTab();

    SettingsSceneModel* m_model;
    QScrollArea* m_pane = nullptr;
    QHash<int, QWidget*> m_pages; // by Tab
    QHash<int, SettingsTabButton*> m_tabButtons;
};

} // namespace tovi::app
