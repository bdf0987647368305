#pragma once
// The texts and choices of one run in a note's timeline, kept out of the widget: the header
// line, the tool summary, the deliverables and their icons and detail lines. Pure.
#include "store/NoteRun.hpp"

#include <QString>

#include <functional>
#include <vector>

namespace tovi::app {

namespace RunTimelineModel {

// The shared formatters the header line is written with (the design system's Fmt in the app).
struct MetaFormatters {
    std::function<QString(SystemTime)> timestamp;
    std::function<QString(std::int64_t)> duration;
    std::function<QString(std::int64_t)> tokens;
};

// timestamp · project (when not empty) · duration · tokens (when present and at least 1).
QString metaText(const NoteRun& run, const MetaFormatters& fmt);
// "3 tool calls · Read×2  Bash": the call count, then the first four distinct names in order of
// first appearance, each with "×n" when called more than once. Empty for no calls.
QString toolSummary(const std::vector<std::string>& tools);
// The run's artifacts except the one standing for the answer, in stored order.
std::vector<Artifact> deliverables(const NoteRun& run);
// Icon name by kind: "diff" plusminus, "html" safari, "image" photo, else doc.
QString kindIcon(const std::string& kind);
// "<kind> · <size>" under a deliverable's name.
QString deliverableDetail(const Artifact& artifact);
bool isFailed(const NoteRun& run);

} // namespace RunTimelineModel

} // namespace tovi::app
