/*
 * Texts for one run in a note's timeline: a header joined from the formatters' output, a tool-call
 * summary, the non-answer artifacts with their icon names and detail lines, and a failure test on
 * the exit code.
 */
#include "core/archive/RunTimelineModel.hpp"

#include "core/base/FileSize.hpp"

#include <QStringList>

#include <map>

namespace tovi::app::RunTimelineModel {

namespace {
// One separator shared by the header, the tool summary and the detail lines.
const QString kSeparator = QStringLiteral(" \u00b7 ");
}

QString metaText(const NoteRun& run, const MetaFormatters& fmt)
{
    QStringList parts{fmt.timestamp(run.startedAt)};
    if (!run.project.empty())
        parts.append(QString::fromStdString(run.project));
    parts.append(fmt.duration(run.durationMs));
    // Tokens that are absent or 0 leave no part, so no empty segment or extra separator appears.
    if (run.tokens && *run.tokens >= 1)
        parts.append(fmt.tokens(*run.tokens));
    return parts.join(kSeparator);
}

QString toolSummary(const std::vector<std::string>& tools)
{
    if (tools.empty())
        return {};
    std::vector<std::string> order;
    std::map<std::string, int> counts;
    for (const std::string& tool : tools)
        if (counts[tool]++ == 0)
            order.push_back(tool);
    QStringList names;
    // Only the first four distinct names are listed, but the total counts every call. Example:
    // Read, Bash, Read gives "3 tool calls · Read×2  Bash".
    for (std::size_t i = 0; i < order.size() && i < 4; ++i) {
        QString name = QString::fromStdString(order[i]);
        if (const int count = counts[order[i]]; count > 1)
            name += QStringLiteral("\u00d7") + QString::number(count);
        names.append(name);
    }
    const std::size_t total = tools.size();
    return QString::number(total) + QStringLiteral(" tool call") + (total == 1 ? QString() : QStringLiteral("s"))
           + kSeparator + names.join(QStringLiteral("  "));
}

std::vector<Artifact> deliverables(const NoteRun& run)
{
    std::vector<Artifact> out;
    for (const Artifact& artifact : run.artifacts)
        if (artifact.kind != "answer")
            out.push_back(artifact);
    return out;
}

QString kindIcon(const std::string& kind)
{
    if (kind == "diff")
        return QStringLiteral("plusminus");
    if (kind == "html")
        return QStringLiteral("safari");
    if (kind == "image")
        return QStringLiteral("photo");
    return QStringLiteral("doc");
}

QString deliverableDetail(const Artifact& artifact)
{
    return QString::fromStdString(artifact.kind) + kSeparator + fileByteCount(artifact.size);
}

bool isFailed(const NoteRun& run) { return run.exitCode != 0; }

} // namespace tovi::app::RunTimelineModel
