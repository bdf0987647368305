/*
 * Builds the refusal from the file name alone, without its folder, in curly quotes, followed by a
 * fixed hint.
 */
#include "core/archive/ProgramRefusal.hpp"

#include <QFileInfo>

namespace tovi::app {

ProgramRefusal ProgramRefusal::forFile(const QString& path)
{
    return {QStringLiteral("\u201c") + QFileInfo(path).fileName()
                + QStringLiteral("\u201d can run programs, so Tovi does not open it."),
            QStringLiteral("You can look at it in its folder instead.")};
}

} // namespace tovi::app
