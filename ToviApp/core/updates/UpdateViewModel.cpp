/*
 * Holds the update window's state, with each setter going through assignAndNotify and its own
 * change signal. reset() clears everything except the phase, so callers set the phase after
 * resetting.
 */
#include "core/updates/UpdateViewModel.hpp"

#include "core/base/NotifyingAssign.hpp"

namespace tovi::app {

UpdateViewModel::UpdateViewModel(QObject* parent)
    : QObject(parent)
{
}

void UpdateViewModel::setPhase(Phase phase)
{
    assignAndNotify(this, m_phase, std::move(phase), &UpdateViewModel::phaseChanged);
}

void UpdateViewModel::setReleaseNotesHTML(std::optional<QByteArray> html)
{
    assignAndNotify(this, m_releaseNotesHTML, std::move(html), &UpdateViewModel::releaseNotesHTMLChanged);
}

void UpdateViewModel::setReleaseNotesText(std::optional<QString> text)
{
    assignAndNotify(this, m_releaseNotesText, std::move(text), &UpdateViewModel::releaseNotesTextChanged);
}

void UpdateViewModel::setBytesReceived(std::uint64_t bytes)
{
    assignAndNotify(this, m_bytesReceived, bytes, &UpdateViewModel::bytesReceivedChanged);
}

void UpdateViewModel::setExpectedBytes(std::uint64_t bytes)
{
    assignAndNotify(this, m_expectedBytes, bytes, &UpdateViewModel::expectedBytesChanged);
}

void UpdateViewModel::setExtractionProgress(double fraction)
{
    assignAndNotify(this, m_extractionProgress, fraction, &UpdateViewModel::extractionProgressChanged);
}

void UpdateViewModel::reset()
{
    // reset goes through the setters rather than writing the fields, so each cleared value passes
    // through its change notification.
    setReleaseNotesHTML(std::nullopt);
    setReleaseNotesText(std::nullopt);
    setBytesReceived(0);
    setExpectedBytes(0);
    setExtractionProgress(0);
    // The actions are plain members with no change signal.
    onInstall = nullptr;
    onLater = nullptr;
    onSkip = nullptr;
    onCancel = nullptr;
    onAcknowledge = nullptr;
}

} // namespace tovi::app
