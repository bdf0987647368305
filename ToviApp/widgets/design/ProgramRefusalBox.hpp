#pragma once
// The box that tells the user a file can run programs, so Tovi does not open it, and offers
// "Show in Folder" instead (Cancel on Escape). It is window-modal over its host and in the
// alerts' look (AlertBox); one shows at a time (a new refusal replaces the open box), and none
// while the host is hidden. GUI thread; a child of the host.
#include <QObject>
#include <QPointer>

#include <functional>

class QMessageBox;
class QWidget;

namespace tovi::app {

class ProgramRefusalBox : public QObject {
    Q_OBJECT
public:
    explicit ProgramRefusalBox(QWidget* host);

    // Shows the box about the file at `path`; choosing "Show in Folder" runs `showInFolder`.
    void offer(const QString& path, std::function<void()> showInFolder);
    // The open box; null when none is open.
    QMessageBox* box() const { return m_box; }

private:
    QWidget* m_host;
    QPointer<QMessageBox> m_box;
};

} // namespace tovi::app
