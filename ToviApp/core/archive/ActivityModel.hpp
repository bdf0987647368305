#pragma once
// The Activity section's decisions, kept out of the widgets: the outcome tabs, the search over
// prompt, project and note title, and which panel shows. Pure; any thread.
#include "store/NoteStore.hpp"

#include <QString>

#include <array>
#include <vector>

namespace tovi::app {

namespace ActivityModel {

enum class Filter { all, succeeded, failed };
inline constexpr std::array<Filter, 3> kFilters = {Filter::all, Filter::succeeded, Filter::failed};
// "All", "Succeeded", "Failed" (the tab labels).
QString label(Filter filter);

// The entries of the outcome (0 succeeded, any other code failed) whose lower-cased prompt, else
// project, else note title contains the lower-cased query as typed; all of them for "".
std::vector<NoteRunPair> filtered(const std::vector<NoteRunPair>& runs, Filter filter, const QString& query);

enum class Panel { list, nothingMatches, noRuns };
Panel panel(std::size_t runCount, std::size_t filteredCount);
// The "Nothing matches." panel's proof: "No runs under this filter." or "Nothing matches “q”.".
QString nothingMatchesProof(const QString& query);

// The banner of a run the archive could not keep: "A run of <note title> could not be saved
// (<reason>)".
QString unsavedRunBanner(const QString& noteTitle, const QString& reason);

} // namespace ActivityModel

} // namespace tovi::app
