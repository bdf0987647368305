#pragma once
// The archive the archive-section tests read, written only through the real stores on a temporary
// folder: runs recorded by the note store on its test clock, deliverables ingested by the artifact
// store from staging folders, and time helpers.
#include "core/archive/ArchiveTime.hpp"
#include "store/ArtifactStore.hpp"
#include "store/NoteStore.hpp"
#include "support/SampleRuns.hpp"
#include "support/TestEnvironment.hpp"

#include <QDateTime>
#include <QString>

#include <ostream>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace tovi::app::archivetest {

inline QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// "Now" of the fixture: Saturday 12 Dec 2026, 09:30 UTC.
inline QDateTime fixtureNow() { return utc(2026, 12, 12, 9, 30); }

inline NoteRun makeRun(const std::string& id, const QDateTime& startedAt, std::int32_t exitCode = 0)
{
    NoteRun run = tovi::testing::sampleRun(id, toSystemTime(startedAt), 1500);
    run.exitCode = exitCode;
    return run;
}

struct Staged {
    std::string name;
    std::string bytes;
    bool executable = false;
};

// Stores on a temporary folder, with helpers that record runs and ingest their files.
struct ArchiveStores {
    tovi::testing::TempDir dir;
    NotificationCenter notifications; // the note store posts here
    ArtifactStore artifacts{dir / "artifacts"};
    NoteStore notes{notifications, dir / "notes", &artifacts};

    ArchiveStores() { artifacts.setSyncBlobsForTesting(false); }

    void ingest(const std::string& runId, const std::string& noteId, const QDateTime& at, const std::vector<Staged>& files,
                const std::string& diff = {})
    {
        const std::filesystem::path staging = dir / "staging" / runId;
        std::filesystem::create_directories(staging);
        for (const Staged& file : files) {
            std::ofstream(staging / file.name, std::ios::binary) << file.bytes;
            if (file.executable)
                std::filesystem::permissions(staging / file.name, std::filesystem::perms::owner_exec,
                                             std::filesystem::perm_options::add);
        }
        const SystemTime when = toSystemTime(at);
        artifacts.setClockForTesting([when] { return when; });
        artifacts.ingest(runId, noteId, staging, diff, {});
    }

    void record(const std::string& noteId, const std::string& title, NoteRun run)
    {
        const SystemTime when = run.startedAt;
        notes.setClockForTesting([when] { return when; });
        (void)notes.recordRun(noteId, title, std::move(run));
    }
};

inline std::string elfBytes()
{
    std::ifstream in("/bin/true", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The fixture archive:
//   r-old   note n-deploy "Deploy notes"  yesterday 23:59, report.html + shot.png + a diff
//   r-new   note n-bold   "<b>x</b>"      today 00:01, report.html (same bytes) + a diff
//   r-ghost note "ghost-note" (never recorded), ghost.txt
//   r-exec  note n-exec   "Launchers"     failed run: app.desktop, tool (an ELF copy), run.sh ("#!")
inline void writeFixtureArchive(ArchiveStores& s)
{
    const QDateTime now = fixtureNow();
    const QDateTime yesterdayLate = utc(2026, 12, 11, 23, 59);
    const QDateTime todayEarly = utc(2026, 12, 12, 0, 1);
    const std::string page = "<html><body>report</body></html>";

    s.ingest("r-old", "n-deploy", yesterdayLate, {{"report.html", page}, {"shot.png", "\x89PNG\r\n\x1a\nxx"}},
             "diff --git a/x b/x\n+old\n");
    s.record("n-deploy", "Deploy notes", makeRun("r-old", yesterdayLate));

    s.ingest("r-new", "n-bold", todayEarly, {{"report.html", page}}, "diff --git a/y b/y\n+new\n");
    s.record("n-bold", "<b>x</b>", makeRun("r-new", todayEarly));

    s.ingest("r-ghost", "ghost-note", now.addSecs(-600), {{"ghost.txt", "boo"}});

    s.ingest("r-exec", "n-exec", now.addSecs(-60),
             {{"app.desktop", "[Desktop Entry]\nType=Application\nExec=/bin/true\n"},
              {"tool", elfBytes()},
              {"run.sh", "#!/bin/sh\necho hi\n"}});
    s.record("n-exec", "Launchers", makeRun("r-exec", now.addSecs(-60), 1));
}

} // namespace tovi::app::archivetest
