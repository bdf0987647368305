/*
 * Shows a window-modal refusal box over the host for a file and runs the caller's callback only
 * when the box's "Show in Folder" button closed it. m_box tracks the one open box, so a new offer
 * can replace it.
 */
#include "widgets/design/ProgramRefusalBox.hpp"

#include "core/archive/ProgramRefusal.hpp"
#include "widgets/design/AlertBox.hpp"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace tovi::app {

ProgramRefusalBox::ProgramRefusalBox(QWidget* host)
    : QObject(host)
    , m_host(host)
{
}

void ProgramRefusalBox::offer(const QString& path, std::function<void()> showInFolder)
{
    // While the host is hidden nothing is shown, and showInFolder never runs.
    if (!m_host->isVisible())
        return;
    if (m_box) {
        // Disconnecting first stops the replaced box's finished handler from running, so its
        // callback cannot fire when it closes.
        m_box->disconnect(this);
        m_box->close();
    }
    const ProgramRefusal refusal = ProgramRefusal::forFile(path);
    auto* box = new QMessageBox(m_host);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setText(refusal.text);
    box->setInformativeText(refusal.detail);
    // The informative label follows the box's text format only for rich-text detection; pin it.
    for (QLabel* label : box->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    QPushButton* show = box->addButton(QStringLiteral("Show in Folder"), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    box->setEscapeButton(cancel);
    AlertBox::dress(*box);
    // The pointer is cleared before the callback runs, so an offer() made from inside showInFolder
    // sees no open box; Cancel or Escape leaves clickedButton on Cancel, so the callback does not
    // run.
    connect(box, &QMessageBox::finished, this, [this, box, show, showInFolder = std::move(showInFolder)] {
        if (m_box == box)
            m_box = nullptr;
        if (box->clickedButton() == show && showInFolder)
            showInFolder();
    });
    m_box = box;
    // open() shows the box window-modally and returns at once; the choice arrives through
    // finished.
    box->open();
}

} // namespace tovi::app
