#pragma once
// What the update window shows: the phase of the current update step, the release notes, the
// download's byte counts and the preparation progress, and the five actions its buttons call.
// ToviUserDriver fills it; the window only reads it and calls the actions. GUI thread.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace tovi::app {

struct UpdatePhase {
    enum class Kind { available, upToDate, error, checking, downloading, extracting, readyToInstall };
    Kind kind = Kind::checking;
    QString version; // available: the offered version; upToDate: the running one
    QString current; // available: the running version
    QString message; // error: the error's text

    static UpdatePhase available(QString version, QString current)
    {
        return {Kind::available, std::move(version), std::move(current), {}};
    }
    static UpdatePhase upToDate(QString version) { return {Kind::upToDate, std::move(version), {}, {}}; }
    static UpdatePhase error(QString message) { return {Kind::error, {}, {}, std::move(message)}; }
    static UpdatePhase checking() { return {Kind::checking, {}, {}, {}}; }
    static UpdatePhase downloading() { return {Kind::downloading, {}, {}, {}}; }
    static UpdatePhase extracting() { return {Kind::extracting, {}, {}, {}}; }
    static UpdatePhase readyToInstall() { return {Kind::readyToInstall, {}, {}, {}}; }
    friend bool operator==(const UpdatePhase&, const UpdatePhase&) = default;
};

class UpdateViewModel : public QObject {
    Q_OBJECT
public:
    using Phase = UpdatePhase;
    using Action = std::function<void()>;

    explicit UpdateViewModel(QObject* parent = nullptr);

    Phase phase() const { return m_phase; }
    std::optional<QByteArray> releaseNotesHTML() const { return m_releaseNotesHTML; }
    std::optional<QString> releaseNotesText() const { return m_releaseNotesText; }
    std::uint64_t bytesReceived() const { return m_bytesReceived; }
    std::uint64_t expectedBytes() const { return m_expectedBytes; }
    double extractionProgress() const { return m_extractionProgress; }

    void setPhase(Phase phase);
    void setReleaseNotesHTML(std::optional<QByteArray> html);
    void setReleaseNotesText(std::optional<QString> text);
    void setBytesReceived(std::uint64_t bytes);
    void setExpectedBytes(std::uint64_t bytes);
    void setExtractionProgress(double fraction);

    // Clears the notes, the counts, the progress and all five actions; the phase stays.
    void reset();

    // The buttons' actions; a button whose action is empty does nothing.
    Action onInstall;
    Action onLater;
    Action onSkip;
    Action onCancel;
    Action onAcknowledge;

Q_SIGNALS:
    void phaseChanged();
    void releaseNotesHTMLChanged();
    void releaseNotesTextChanged();
    void bytesReceivedChanged();
    void expectedBytesChanged();
    void extractionProgressChanged();

private:
    Phase m_phase;
    std::optional<QByteArray> m_releaseNotesHTML;
    std::optional<QString> m_releaseNotesText;
    std::uint64_t m_bytesReceived = 0;
    std::uint64_t m_expectedBytes = 0;
    double m_extractionProgress = 0;
};

} // namespace tovi::app
