/*
 * Checks ProgramRefusal::forFile. Its message quotes only the last part of the path in curly
 * quotes and keeps any markup, quotes or spaces inside that name exactly as they are. The detail
 * line is the same for every file.
 */
#include "core/archive/ProgramRefusal.hpp"

#include <gtest/gtest.h>

namespace tovi::app {
namespace {

TEST(ProgramRefusal, NamesOnlyTheFileInQuotes)
{
    struct Case {
        const char* name;
        QString path;
        QString text;
    };
    const Case kCases[] = {
        {"a launcher in a run's folder", QStringLiteral("/data/artifacts/r1/app.desktop"),
         QStringLiteral("\u201capp.desktop\u201d can run programs, so Tovi does not open it.")},
        {"a bare name", QStringLiteral("run.sh"),
         QStringLiteral("\u201crun.sh\u201d can run programs, so Tovi does not open it.")},
        {"markup and quotes stay as they are", QStringLiteral("/tmp/<i>\u201cx\u201d.sh"),
         QStringLiteral("\u201c<i>\u201cx\u201d.sh\u201d can run programs, so Tovi does not open it.")},
        {"a name with spaces", QStringLiteral("/home/a/My Tool"),
         QStringLiteral("\u201cMy Tool\u201d can run programs, so Tovi does not open it.")},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const ProgramRefusal refusal = ProgramRefusal::forFile(c.path);
        EXPECT_EQ(refusal.text, c.text);
        EXPECT_EQ(refusal.detail, QStringLiteral("You can look at it in its folder instead."));
    }
}

} // namespace
} // namespace tovi::app
