/*
 * Maps each section to its raw value, title and symbol name through one table indexed by the
 * enum's underlying value, and parses a raw value back by scanning every section in sidebar order.
 */
#include "core/mainwindow/MainSection.hpp"

namespace tovi::app {

namespace {

struct SectionInfo {
    const char* raw;
    const char* title;
    const char* symbol;
};

const SectionInfo& info(MainSection section)
{
    static constexpr SectionInfo kInfo[] = {
        {"home", "Home", "square.grid.2x2"},
        {"notes", "Notes", "note.text"},
        {"deliverables", "Deliverables", "shippingbox"},
        {"activity", "Activity", "clock.arrow.circlepath"},
        {"usage", "Usage", "chart.bar"},
        {"phones", "Phones", "iphone"},
    };
    // The index is the enum value, so the rows must stay in the enum's declaration order and there
    // must be one row per enumerator.
    return kInfo[static_cast<int>(section)];
}

} // namespace

QString rawValue(MainSection section) { return QString::fromLatin1(info(section).raw); }
QString title(MainSection section) { return QString::fromLatin1(info(section).title); }
QString symbol(MainSection section) { return QString::fromLatin1(info(section).symbol); }

std::optional<MainSection> mainSectionFromRawValue(const QString& raw)
{
    // The comparison is exact and case-sensitive, and the first match is returned.
    for (MainSection section : kAllMainSections)
        if (raw == QLatin1String(info(section).raw))
            return section;
    return std::nullopt;
}

} // namespace tovi::app
