#pragma once
// What the box says when Tovi refuses to open a file because it can run programs (a desktop
// launcher, an executable): the file's name in quotes, and what the user can do instead. A value.
#include <QString>

namespace tovi::app {

struct ProgramRefusal {
    QString text;
    QString detail;

    // The wording for the file at `path` (only its name shows).
    static ProgramRefusal forFile(const QString& path);

    friend bool operator==(const ProgramRefusal&, const ProgramRefusal&) = default;
};

} // namespace tovi::app
