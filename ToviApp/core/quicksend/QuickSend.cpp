/*
 * Drives Quick Send. It posts a prompt to the local daemon's /run route and reads the answer as a
 * server-sent-event stream. It also fetches the project list from /index and registers the global
 * hot key. m_requestGeneration tags each stream; every stream callback compares its captured value
 * and does nothing once send, cancel, fail, the stream's own end or destruction has bumped it.
 * Chunks pass through m_lines into m_frames, and handleFrame turns the frames into the response
 * text, tool names and error flags.
 */
#include "core/quicksend/QuickSend.hpp"

#include "core/base/AppEvents.hpp"
#include "core/base/HttpClient.hpp"
#include "core/base/NotifyingAssign.hpp"
#include "core/base/ToviLog.hpp"
#include "core/ports/HotKeyPort.hpp"
#include "core/server/DaemonEndpoint.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <climits>

namespace tovi::app {
namespace {

// A run may stream for as long as it lasts: the longest wait the client accepts (heartbeats come
// every 15 s while a run is quiet).
constexpr std::chrono::milliseconds kNoTimeout{INT_MAX};

QString daemonUrl(int port, const char* path)
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path));
}

// The list of a JSON value when it is a list of objects only.
std::optional<QJsonArray> objectList(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray list = value.toArray();
    // One non-object element rejects the whole list, so callers may call toObject() on every
    // element.
    for (const QJsonValue& element : list)
        if (!element.isObject())
            return std::nullopt;
    return list;
}

} // namespace

std::optional<QString> parseStringJSON(const QString& text)
{
    // QJsonDocument reads only objects and arrays: a one-element array carries the fragment.
    QJsonParseError error{};
    // "\"a\"" becomes ["a"] and parses; "\"a\",\"b\"" becomes a two-element array, rejected by the
    // size check below.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + "]", &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    const QJsonArray array = document.array();
    if (array.size() != 1 || !array.first().isString())
        return std::nullopt;
    return array.first().toString();
}

std::optional<QList<QuickSendProject>> parseProjectIndex(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    // A missing or malformed "projects" rejects the whole body, while an entry without a string
    // name and path is only skipped.
    const std::optional<QJsonArray> entries = objectList(document.object().value(QLatin1String("projects")));
    if (!entries)
        return std::nullopt;
    QList<QuickSendProject> projects;
    for (const QJsonValue& value : *entries) {
        const QJsonObject entry = value.toObject();
        const QJsonValue name = entry.value(QLatin1String("name"));
        const QJsonValue path = entry.value(QLatin1String("path"));
        if (name.isString() && path.isString())
            projects.append({name.toString(), path.toString()});
    }
    return projects;
}

QuickSend::QuickSend(HttpClient& http, const DaemonEndpointSource& endpoints, HotKeyPort& hotKeys, AppEvents& events,
                     QObject* parent)
    : QObject(parent)
    , m_http(http)
    , m_endpoints(endpoints)
    , m_hotKeys(hotKeys)
    , m_events(events)
    , m_frames([this](const EventStreamFrame& frame) { handleFrame(frame); })
{
}

QuickSend::~QuickSend()
{
    // Bumped first so that any callback still queued for the cancelled stream is a no-op.
    ++m_requestGeneration;
    if (m_stream)
        m_stream->cancel();
    // Releases only what registerHotkey actually grabbed.
    if (m_hotKeyState.registered())
        m_hotKeys.unregisterHotKey();
}

void QuickSend::setPromptDraft(const QString& text)
{
    assignAndNotify(this, m_promptDraft, text, &QuickSend::promptDraftChanged);
}

void QuickSend::setSelectedProjectPath(std::optional<QString> path)
{
    assignAndNotify(this, m_selectedProjectPath, std::move(path), &QuickSend::selectedProjectPathChanged);
}

void QuickSend::registerHotkey()
{
    if (m_hotKeyState.registered())
        m_hotKeys.unregisterHotKey();
    // A press only posts an open request through AppEvents; nothing is opened here.
    AppEvents* events = &m_events;
    const HotKeyState state = HotKeyState::fromRegistration(m_hotKeys.registerHotKey([events] {
        events->postQuickSendOpenRequested();
    }));
    if (!state.registered())
        ToviLog::warn(QString::fromLatin1(kHotKeyLogCategory), state.logLine());
    assignAndNotify(this, m_hotKeyState, state, &QuickSend::hotKeyStateChanged);
}

void QuickSend::send(const QString& prompt)
{
    // A whitespace-only prompt does nothing; the daemon gets the trimmed text.
    const QString trimmed = prompt.trimmed();
    if (trimmed.isEmpty())
        return;
    // Cancel comes before the reset, so the old stream's frames can no longer refill the cleared
    // response.
    cancel();
    resetResponse();
    setStreaming(true);
    // With no project selected, cwd is empty and runStream leaves it out of the body.
    runStream(trimmed, m_selectedProjectPath.value_or(QString()));
}

void QuickSend::cancel()
{
    ++m_requestGeneration;
    if (m_stream) {
        m_stream->cancel();
        m_stream.reset();
    }
    setStreaming(false);
}

void QuickSend::resetResponse()
{
    setResponse(QString());
    setToolNames({});
    setLastResultError(false);
    setTransportError(std::nullopt);
}

void QuickSend::fail(const QString& text)
{
    // Like cancel, but the error text is kept; the response gathered so far stays as it is.
    ++m_requestGeneration;
    if (m_stream) {
        m_stream->cancel();
        m_stream.reset();
    }
    setTransportError(text);
    setStreaming(false);
}

void QuickSend::runStream(const QString& prompt, const QString& cwd)
{
    const std::optional<DaemonEndpoint> endpoint = m_endpoints.daemonEndpoint();
    // Without an endpoint no request starts and the error shows at once.
    if (!endpoint) {
        fail(QString::fromUtf8(kNoDaemonText));
        return;
    }
    QJsonObject body{{QLatin1String("prompt"), prompt}};
    if (!cwd.isEmpty())
        body.insert(QLatin1String("cwd"), cwd);
    // StrictMode makes a malformed URL invalid instead of letting it be silently repaired.
    const QUrl url(daemonUrl(endpoint->port, "/run"), QUrl::StrictMode);
    if (!url.isValid()) {
        fail(QStringLiteral("bad daemon URL"));
        return;
    }

    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/json"},
                       {"Authorization", "Bearer " + endpoint->token.toUtf8()},
                       {"Accept", "text/event-stream"}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    // INT_MAX milliseconds is about 24.8 days.
    request.timeout = kNoTimeout;

    // The line reader and frame parser are shared by all requests, so a cancelled stream's partial
    // line and gathered data are discarded here.
    m_lines.reset();
    m_frames.reset();
    m_sawDone = false;
    // Captured by every callback below; any later bump turns them all into no-ops.
    const std::uint64_t generation = m_requestGeneration;
    HttpStreamCallbacks callbacks;
    callbacks.onHead = [this, generation](int status, const HttpHeaders&) {
        if (generation != m_requestGeneration)
            return;
        // fail bumps the generation, so the body and end of a non-200 answer are ignored.
        if (status != 200)
            fail(QStringLiteral("daemon returned HTTP %1").arg(status));
    };
    callbacks.onChunk = [this, generation](const QByteArray& chunk) {
        // The reader holds the current request's partial line: an older request's bytes stay out.
        if (generation != m_requestGeneration)
            return;
        // Frames emit signals whose slots may cancel or send again while this chunk is still being
        // split, so each line checks the generation again.
        m_lines.feed(chunk, [this, generation](const QByteArray& line) {
            if (generation == m_requestGeneration)
                m_frames.line(line);
        });
    };
    callbacks.onEnd = [this, generation](const QString& error) {
        if (generation != m_requestGeneration)
            return;
        m_stream.reset();
        // The finished stream's generation is retired, so nothing from it runs again.
        ++m_requestGeneration;
        if (!error.isEmpty())
            setTransportError(QStringLiteral("stream failed: ") + error);
        else if (!m_sawDone)
            setTransportError(QStringLiteral("stream failed: ") + QString::fromUtf8(kEndedEarlyText));
        setStreaming(false);
    };
    m_stream = m_http.stream(std::move(request), this, std::move(callbacks));
}

void QuickSend::handleFrame(const EventStreamFrame& frame)
{
    // Recorded before the empty-data check, so a "done" frame without data still counts.
    if (frame.event == QLatin1String("done"))
        m_sawDone = true;
    const QString data = frame.data.trimmed();
    if (data.isEmpty())
        return;
    if (frame.event == QLatin1String("stderr")) {
        // stderr data is shown decoded when it is a JSON string, e.g. "\"oops\"" shows oops;
        // otherwise the raw text is shown.
        setTransportError(parseStringJSON(data).value_or(data));
        return;
    }
    // Only unnamed or "message" frames carry JSON events; any other named event is ignored.
    if (frame.event != QLatin1String("message") && !frame.event.isEmpty())
        return;

    const QJsonDocument document = QJsonDocument::fromJson(data.toUtf8());
    if (!document.isObject())
        return;
    const QJsonObject object = document.object();
    const QString type = object.value(QLatin1String("type")).toString();
    if (type == QLatin1String("assistant")) {
        const QJsonValue message = object.value(QLatin1String("message"));
        if (!message.isObject())
            return;
        const std::optional<QJsonArray> content = objectList(message.toObject().value(QLatin1String("content")));
        if (!content)
            return;
        QString text;
        QStringList names;
        // Text blocks are concatenated and tool_use names gathered; other block types, and blocks
        // whose field is not a string, are skipped.
        for (const QJsonValue& value : *content) {
            const QJsonObject block = value.toObject();
            const QString blockType = block.value(QLatin1String("type")).toString();
            if (blockType == QLatin1String("text") && block.value(QLatin1String("text")).isString())
                text += block.value(QLatin1String("text")).toString();
            else if (blockType == QLatin1String("tool_use") && block.value(QLatin1String("name")).isString())
                names.append(block.value(QLatin1String("name")).toString());
        }
        if (text.isEmpty() && names.isEmpty())
            return;
        // Appended in place: a long answer grows by thousands of frames.
        if (!text.isEmpty()) {
            m_response += text;
            Q_EMIT responseChanged();
        }
        if (!names.isEmpty()) {
            m_toolNames += names;
            Q_EMIT toolNamesChanged();
        }
    } else if (type == QLatin1String("result")) {
        const QJsonValue isError = object.value(QLatin1String("is_error"));
        // Only a JSON true counts; a missing field or the string "true" means no error.
        setLastResultError(isError.isBool() && isError.toBool());
    }
}

void QuickSend::refreshProjects()
{
    const std::optional<DaemonEndpoint> endpoint = m_endpoints.daemonEndpoint();
    if (!endpoint)
        return;
    const QUrl url(daemonUrl(endpoint->port, "/index"), QUrl::StrictMode);
    if (!url.isValid())
        return;
    HttpRequest request;
    request.url = url;
    request.headers = {{"Authorization", "Bearer " + endpoint->token.toUtf8()}};
    // Each refresh outdates the earlier ones: only the answer to the latest request is applied,
    // even when an older one arrives after it.
    const std::uint64_t generation = ++m_projectsGeneration;
    m_http.send(std::move(request), this, [this, generation](HttpResponse response) {
        // A failed or unparsable answer keeps the current list.
        if (generation != m_projectsGeneration || !response.ok())
            return;
        std::optional<QList<QuickSendProject>> projects = parseProjectIndex(response.body);
        if (!projects)
            return;
        // Each useful answer replaces the list and notifies, even when it is the same.
        m_availableProjects = std::move(*projects);
        Q_EMIT availableProjectsChanged();
    });
}

void QuickSend::setResponse(const QString& text) { assignAndNotify(this, m_response, text, &QuickSend::responseChanged); }

void QuickSend::setToolNames(const QStringList& names)
{
    assignAndNotify(this, m_toolNames, names, &QuickSend::toolNamesChanged);
}

void QuickSend::setStreaming(bool streaming)
{
    assignAndNotify(this, m_isStreaming, streaming, &QuickSend::isStreamingChanged);
}

void QuickSend::setLastResultError(bool error)
{
    assignAndNotify(this, m_lastResultError, error, &QuickSend::lastResultErrorChanged);
}

void QuickSend::setTransportError(std::optional<QString> text)
{
    assignAndNotify(this, m_transportError, std::move(text), &QuickSend::transportErrorChanged);
}

} // namespace tovi::app
