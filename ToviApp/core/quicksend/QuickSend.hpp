#pragma once
// The quick-send window's model: sends a prompt (optionally pinned to a project folder) to the
// running daemon's "/run", reads the run's event stream as it arrives and publishes the growing
// answer, the tools used, whether the run's result was an error and any transport, daemon or
// error-output text; lists the daemon's projects for the picker; owns the global hot key, whose
// press posts the quick-send open request. GUI thread only. At most one request runs; a request
// that was cancelled or superseded never touches the state again.
#include "core/quicksend/EventStreamParser.hpp"
#include "core/quicksend/HotKeyService.hpp"
#include "core/quicksend/HotKeyState.hpp"
#include "core/quicksend/StreamLineReader.hpp"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

namespace tovi::app {

class AppEvents;
class DaemonEndpointSource;
class HotKeyPort;
class HttpClient;
class HttpStream;

struct QuickSendProject {
    QString name;
    QString path;
    friend bool operator==(const QuickSendProject&, const QuickSendProject&) = default;
};

class QuickSend : public QObject, public HotKeyService {
    Q_OBJECT
    Q_PROPERTY(QString promptDraft READ promptDraft WRITE setPromptDraft NOTIFY promptDraftChanged)
    Q_PROPERTY(QString response READ response NOTIFY responseChanged)
    Q_PROPERTY(QStringList toolNames READ toolNames NOTIFY toolNamesChanged)
    Q_PROPERTY(bool isStreaming READ isStreaming NOTIFY isStreamingChanged)
    Q_PROPERTY(bool lastResultError READ lastResultError NOTIFY lastResultErrorChanged)
    Q_PROPERTY(QString transportError READ transportErrorText NOTIFY transportErrorChanged)
    Q_PROPERTY(QString selectedProjectPath READ selectedProjectPathText NOTIFY selectedProjectPathChanged)
public:
    // The binding as every text shows it.
    static constexpr const char* hotKeyText = "Super+Alt+T";
    // The log category of the hot key's line.
    static constexpr const char* kHotKeyLogCategory = "tovi.quicksend";
    static constexpr const char* kNoDaemonText = "Tovi\u2019s daemon isn\u2019t running.";
    // A run's stream always ends with "done"; one that ends before it was cut (the daemon quit or
    // the connection broke), even when the transport reports a clean end.
    static constexpr const char* kEndedEarlyText = "the stream ended before the run finished";

    QuickSend(HttpClient& http, const DaemonEndpointSource& endpoints, HotKeyPort& hotKeys, AppEvents& events,
              QObject* parent = nullptr);
    ~QuickSend() override; // cancels the request and releases the hot key

    QString promptDraft() const { return m_promptDraft; }
    QString response() const { return m_response; }
    QStringList toolNames() const { return m_toolNames; }
    bool isStreaming() const { return m_isStreaming; }
    bool lastResultError() const { return m_lastResultError; }
    std::optional<QString> transportError() const { return m_transportError; }
    QString transportErrorText() const { return m_transportError.value_or(QString()); }
    std::optional<QString> selectedProjectPath() const { return m_selectedProjectPath; }
    QString selectedProjectPathText() const { return m_selectedProjectPath.value_or(QString()); }
    QList<QuickSendProject> availableProjects() const { return m_availableProjects; }

    void setPromptDraft(const QString& text);
    void setSelectedProjectPath(std::optional<QString> path);

    // (Re)grabs the hot key. A refusal writes one warning to the log (category
    // kHotKeyLogCategory) saying why; hotKeyState() then says so too.
    void registerHotkey() override;
    // Not registered until registerHotkey() has grabbed the key.
    const HotKeyState& hotKeyState() const { return m_hotKeyState; }
    // Starts a request unless the trimmed prompt is empty; returns at once.
    void send(const QString& prompt);
    // Stops the running request, if any; the text gathered so far stays.
    void cancel();
    // Asks the daemon for its project list; replaces availableProjects on a useful answer.
    void refreshProjects();

    // Runs one chunk of a run's stream body through the line reader and the frame table, as the
    // transport does for the current request.
    void consumeStreamForTesting(const QByteArray& chunk)
    {
        m_lines.feed(chunk, [this](const QByteArray& l) { m_frames.line(l); });
    }

Q_SIGNALS:
    void promptDraftChanged();
    void responseChanged();
    void toolNamesChanged();
    void isStreamingChanged();
    void lastResultErrorChanged();
    void transportErrorChanged();
    void selectedProjectPathChanged();
    void availableProjectsChanged();
    void hotKeyStateChanged();

private:
    void resetResponse();
    void runStream(const QString& prompt, const QString& cwd);
    void handleFrame(const EventStreamFrame& frame);
    void fail(const QString& text);
    void setResponse(const QString& text);
    void setToolNames(const QStringList& names);
    void setStreaming(bool streaming);
    void setLastResultError(bool error);
    void setTransportError(std::optional<QString> text);

    HttpClient& m_http;
    const DaemonEndpointSource& m_endpoints;
    HotKeyPort& m_hotKeys;
    AppEvents& m_events;

    QString m_promptDraft;
    QString m_response;
    QStringList m_toolNames;
    bool m_isStreaming = false;
    bool m_lastResultError = false;
    std::optional<QString> m_transportError;
    std::optional<QString> m_selectedProjectPath;
    QList<QuickSendProject> m_availableProjects;
    HotKeyState m_hotKeyState;

    std::uint64_t m_requestGeneration = 0;  // bumped by every send and cancel
    bool m_sawDone = false;                 // the current stream has sent its "done" event
    std::uint64_t m_projectsGeneration = 0; // only the newest project list is applied
    StreamLineReader m_lines;
    EventStreamParser m_frames;
    std::shared_ptr<HttpStream> m_stream; // last: the running request
};

// Decodes a JSON string literal ("\"a\\nb\"" -> "a\nb"); nothing when the text is not one.
std::optional<QString> parseStringJSON(const QString& text);

// The (name, path) pairs of an "/index" body, in order; nothing when the body is not an object
// with a "projects" list of objects. Entries lacking a string "name" or "path" are skipped.
std::optional<QList<QuickSendProject>> parseProjectIndex(const QByteArray& body);

} // namespace tovi::app
