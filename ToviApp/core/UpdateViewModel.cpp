#include "core/UpdateViewModel.hpp"

namespace tovi::app {

UpdateViewModel::UpdateViewModel(QObject* parent)
    : QObject(parent)
{
}

void UpdateViewModel::setPhase(Phase phase)
{
    if (phase == m_phase)
        return;
    m_phase = std::move(phase);
    Q_EMIT phaseChanged();
}

void UpdateViewModel::setReleaseNotesHTML(std::optional<QByteArray> html)
{
    if (html == m_releaseNotesHTML)
        return;
    m_releaseNotesHTML = std::move(html);
    Q_EMIT releaseNotesHTMLChanged();
}

void UpdateViewModel::setReleaseNotesText(std::optional<QString> text)
{
    if (text == m_releaseNotesText)
        return;
    m_releaseNotesText = std::move(text);
    Q_EMIT releaseNotesTextChanged();
}

void UpdateViewModel::setBytesReceived(std::uint64_t bytes)
{
    if (bytes == m_bytesReceived)
        return;
    m_bytesReceived = bytes;
    Q_EMIT bytesReceivedChanged();
}

void UpdateViewModel::setExpectedBytes(std::uint64_t bytes)
{
    if (bytes == m_expectedBytes)
        return;
    m_expectedBytes = bytes;
    Q_EMIT expectedBytesChanged();
}

void UpdateViewModel::setExtractionProgress(double fraction)
{
    if (fraction == m_extractionProgress)
        return;
    m_extractionProgress = fraction;
    Q_EMIT extractionProgressChanged();
}

void UpdateViewModel::reset()
{
    setReleaseNotesHTML(std::nullopt);
    setReleaseNotesText(std::nullopt);
    setBytesReceived(0);
    setExpectedBytes(0);
    setExtractionProgress(0);
    onInstall = nullptr;
    onLater = nullptr;
    onSkip = nullptr;
    onCancel = nullptr;
    onAcknowledge = nullptr;
}

} // namespace tovi::app
