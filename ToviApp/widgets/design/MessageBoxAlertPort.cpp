/*
 * Implements the alert port with a modeless QMessageBox that deletes itself when closed. An
 * AlertState shared by the box's two signal handlers and the returned handle holds the answer
 * callback. finish() empties the callback on first use, so whichever comes first (a button click,
 * the dialog's finished signal or the handle's close()) decides the answer, and later calls do
 * nothing. The handle keeps only a QPointer to the box, so it can still be used after the box is
 * gone.
 */
#include "widgets/design/MessageBoxAlertPort.hpp"

#include "widgets/design/AlertBox.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace tovi::app {

namespace {

// Shared by the box's signal handlers and the handle: the callback runs at most once.
struct AlertState {
    std::function<void(int)> answer;
    void finish(int button)
    {
        // std::exchange clears the callback before calling it, so a finish() called again from
        // inside the callback finds nothing to run.
        if (auto callback = std::exchange(answer, nullptr))
            callback(button);
    }
};

class MessageBoxHandle final : public AlertHandle {
public:
    MessageBoxHandle(QMessageBox* box, std::shared_ptr<AlertState> state)
        : m_box(box)
        , m_state(std::move(state))
    {
    }
    void close() override
    {
        // Answering before closing makes close() report kNoAnswer; the finished signal that the
        // close emits then finds the callback already spent.
        m_state->finish(AlertPort::kNoAnswer);
        if (m_box)
            m_box->close();
    }
    void raise() override
    {
        if (m_box) {
            m_box->show();
            m_box->raise();
            m_box->activateWindow();
        }
    }

private:
    QPointer<QMessageBox> m_box;
    std::shared_ptr<AlertState> m_state;
};

} // namespace

std::shared_ptr<AlertHandle> MessageBoxAlertPort::show(const AlertSpec& spec, std::function<void(int)> answer)
{
    auto state = std::make_shared<AlertState>();
    state->answer = std::move(answer);

    auto* box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(spec.title);
    box->setText(spec.title);
    box->setInformativeText(spec.text);
    // The informative label follows the box's text format only for rich-text detection; pin it.
    for (QLabel* label : box->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);

    // An empty button list still gets an OK button, so the box can always be answered.
    const QStringList buttons = spec.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : spec.buttons;
    QList<QAbstractButton*> added;
    for (const QString& text : buttons) {
        // Every button takes ActionRole, and the answer is its index in `added`, not a QMessageBox
        // standard result.
        QPushButton* button = box->addButton(text, QMessageBox::ActionRole);
        // Button texts are ours, but "&" must not turn into a shortcut marker.
        button->setText(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")));
        added << button;
    }
    // Indices out of range, including negative ones, leave QMessageBox's own default and escape
    // choice in place.
    if (spec.defaultButton >= 0 && spec.defaultButton < added.size())
        box->setDefaultButton(static_cast<QPushButton*>(added[spec.defaultButton]));
    if (spec.escapeButton >= 0 && spec.escapeButton < added.size())
        box->setEscapeButton(added[spec.escapeButton]);
    AlertBox::dress(*box);

    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [state, added](QAbstractButton* clicked) { state->finish(int(added.indexOf(clicked))); });
    // Both handlers use the box as their context, so they are disconnected when the box deletes
    // itself.
    QObject::connect(box, &QDialog::finished, box, [state] { state->finish(AlertPort::kNoAnswer); });

    box->show();
    box->raise();
    box->activateWindow();
    return std::make_shared<MessageBoxHandle>(box, state);
}

} // namespace tovi::app
