#pragma once
// The main window's six sections in sidebar order (also the order of the Ctrl+1 to Ctrl+6
// shortcuts), each with its raw value (its identity), title and symbol name.
#include <QMetaType>
#include <QString>

#include <array>
#include <optional>

namespace tovi::app {

enum class MainSection { home, notes, deliverables, activity, usage, phones };

inline constexpr std::array<MainSection, 6> kAllMainSections = {MainSection::home,         MainSection::notes,
                                                                MainSection::deliverables, MainSection::activity,
                                                                MainSection::usage,        MainSection::phones};

QString rawValue(MainSection section); // "home", "notes", …
QString title(MainSection section);    // "Home", "Notes", …
QString symbol(MainSection section);   // icon name: "square.grid.2x2", "note.text", …
// Exactly one of the six lower-case raw values; anything else (other case, spaces) gives nothing.
std::optional<MainSection> mainSectionFromRawValue(const QString& raw);

} // namespace tovi::app

Q_DECLARE_METATYPE(tovi::app::MainSection)
