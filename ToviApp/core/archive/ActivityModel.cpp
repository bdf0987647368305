#include "core/archive/ActivityModel.hpp"

namespace tovi::app::ActivityModel {

QString label(Filter filter)
{
    switch (filter) {
    case Filter::all:
        return QStringLiteral("All");
    case Filter::succeeded:
        return QStringLiteral("Succeeded");
    case Filter::failed:
        return QStringLiteral("Failed");
    }
    return {};
}

std::vector<NoteRunPair> filtered(const std::vector<NoteRunPair>& runs, Filter filter, const QString& query)
{
    const QString needle = query.toLower();
    auto contains = [&needle](const std::string& text) { return QString::fromStdString(text).toLower().contains(needle); };
    std::vector<NoteRunPair> out;
    for (const NoteRunPair& entry : runs) {
        if (filter == Filter::succeeded && entry.run.exitCode != 0)
            continue;
        if (filter == Filter::failed && entry.run.exitCode == 0)
            continue;
        if (!needle.isEmpty() && !contains(entry.run.prompt) && !contains(entry.run.project) && !contains(entry.note.title))
            continue;
        out.push_back(entry);
    }
    return out;
}

Panel panel(std::size_t runCount, std::size_t filteredCount)
{
    if (filteredCount > 0)
        return Panel::list;
    return runCount > 0 ? Panel::nothingMatches : Panel::noRuns;
}

QString nothingMatchesProof(const QString& query)
{
    if (query.isEmpty())
        return QStringLiteral("No runs under this filter.");
    return QStringLiteral("Nothing matches \u201c") + query + QStringLiteral("\u201d.");
}

QString unsavedRunBanner(const QString& noteTitle, const QString& reason)
{
    return QStringLiteral("A run of %1 could not be saved (%2)").arg(noteTitle, reason);
}

} // namespace tovi::app::ActivityModel
