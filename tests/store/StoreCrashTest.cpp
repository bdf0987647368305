/*
 * Checks that a writer killed with SIGKILL at a random moment loses no run it has already
 * acknowledged and leaves every store file decodable. Each generation forks a child that ingests
 * two files per run, records the run and then writes the run id to a pipe. The parent waits for a
 * few acknowledgements and a random delay, then kills the child and keeps every id that reached
 * the pipe. After each kill, every JSON file under the store must decode, and no ".corrupt-" copy
 * may exist. At the end, fresh stores must hold each acknowledged run with its unique file and its
 * diff.
 */
#include "store/ArtifactManifestEntry.hpp"
#include "store/ArtifactStore.hpp"
#include "store/NoteRecord.hpp"
#include "store/NoteStore.hpp"
#include "store/StoreJson.hpp"
#include "store/StoreTestSupport.hpp"
#include "support/TestEnvironment.hpp"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>
#include <random>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tovi;
using namespace tovi::testing;

namespace {

// Every generation writes into the same directory, so each child starts from whatever files the
// killed writer before it left behind.
constexpr int kKills = 20;

// The child: records runs (ingest, then archive) until it is killed, and acknowledges each run id
// on `ackFd` only after recordRun has returned.
[[noreturn]] void recordUntilKilled(const std::filesystem::path& root, int generation, int ackFd)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    {
        ArtifactStore artifacts(root / "artifacts");
        artifacts.setSyncBlobsForTesting(false);
        NotificationCenter notifications;
        NoteStore notes(notifications, root / "notes", &artifacts);
        for (int k = 0; k < 10'000; ++k) {
            // For example, generation 3 and k 7 give "run-3-7", so ids never repeat across
            // generations.
            const std::string runId = "run-" + std::to_string(generation) + "-" + std::to_string(k);
            const auto staging = root / "artifacts" / runId;
            writeFile(staging / "shared.txt", "the same in every run\n");
            // The content of this file is the run id, which the final check reads back through the
            // artifact id "unique-txt".
            writeFile(staging / "unique.txt", runId);
            NoteRun run = minimalRun(runId);
            run.artifacts = artifacts.ingest(runId, "note", staging, "diff of " + runId, "");
            // Because of k % 5, the runs go to five notes, so the same note files are rewritten
            // again and again; for example, k 7 goes to note-2.
            EXPECT_TRUE(notes.recordRun("note-" + std::to_string(k % 5), "", run));
            const std::string ack = runId + "\n";
            // The acknowledgement is written only after recordRun has returned; a failed or short
            // write ends the loop.
            if (::write(ackFd, ack.data(), ack.size()) != static_cast<ssize_t>(ack.size()))
                break;
        }
    }
    ::_exit(0);
}

// Reads whatever acknowledgements are in the pipe within `timeout`.
void readAcks(int fd, std::string& buffer, std::chrono::microseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The remaining time is truncated to milliseconds and clamped at 0, so a 500 µs delay
        // becomes a zero-timeout poll that returns at once if nothing is waiting.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                - std::chrono::steady_clock::now());
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) <= 0)
            return;
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

template<typename Decode>
void expectDecodes(const std::filesystem::path& path, Decode decode)
{
    auto json = storejson::parse(readFile(path));
    // When this assertion fails, it returns only from this helper; the caller goes on.
    ASSERT_TRUE(json) << path;
    EXPECT_TRUE(decode(*json)) << path;
}

} // namespace

TEST(StoreCrash, KilledWriterLosesNoAcknowledgedRunAndLeavesEveryFileReadable)
{
    TempDir dir;
    std::random_device device;
    const unsigned seed = device();
    // The seed is shown with any failure, so the same kill timings can be reproduced.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> acksBeforeKill(0, 2);
    std::uniform_int_distribution<int> delayUs(0, 40'000);

    std::vector<std::string> acknowledged;
    for (int generation = 0; generation < kKills; ++generation) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            recordUntilKilled(dir.path(), generation, fds[1]);
        }
        ::close(fds[1]);
        // Let a few runs through, then kill at a random moment of the next ones.
        std::string acks;
        const auto wanted = static_cast<std::size_t>(acksBeforeKill(random));
        // This bounds the wait if the child stalls before sending the wanted number of
        // acknowledgements.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (static_cast<std::size_t>(std::count(acks.begin(), acks.end(), '\n')) < wanted
               && std::chrono::steady_clock::now() < giveUp)
            readAcks(fds[0], acks, std::chrono::milliseconds(20));
        // The extra 0 to 40 ms wait makes the kill land at a random point in the runs that follow.
        readAcks(fds[0], acks, std::chrono::microseconds(delayUs(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child is already reaped here, so a zero timeout is enough to drain what it wrote
        // before dying.
        readAcks(fds[0], acks, std::chrono::microseconds(0)); // written before the kill
        ::close(fds[0]);
        // The ids are split on newlines, and a trailing piece without a newline is ignored.
        for (std::size_t start = 0, end; (end = acks.find('\n', start)) != std::string::npos; start = end + 1)
            acknowledged.push_back(acks.substr(start, end - start));

        // Every file decodes as it stands, with nothing kept aside as corrupt.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            // A file with this name would mean the store moved a file aside because it could not
            // decode it.
            EXPECT_EQ(name.find(".corrupt-"), std::string::npos) << entry.path();
            if (name == "index.json")
                expectDecodes(entry.path(), NoteRecord::listFromJson);
            else if (name == "manifest.json")
                expectDecodes(entry.path(), ArtifactManifestEntry::listFromJson);
            else if (name.ends_with(".json"))
                expectDecodes(entry.path(), StoredNote::fromJson);
        }
    }
    // At least one run must have been acknowledged across all generations, or the final checks
    // prove nothing.
    ASSERT_FALSE(acknowledged.empty());

    // The stores are reopened in the parent, so the checks see only what is on disk.
    ArtifactStore artifacts(dir / "artifacts");
    NotificationCenter notifications;
    NoteStore notes(notifications, dir / "notes", &artifacts);
    EXPECT_TRUE(notes.allRunIds());
    const auto runs = notes.allRuns();
    std::set<std::string> archived;
    for (const auto& pair : runs)
        archived.insert(pair.run.id);
    for (const std::string& runId : acknowledged) {
        SCOPED_TRACE(runId);
        EXPECT_TRUE(archived.count(runId));
        auto unique = artifacts.fileURL(runId, "unique-txt");
        ASSERT_TRUE(unique);
        EXPECT_EQ(readFile(*unique), runId);
        // The ingest call passed diff text, so every acknowledged run must also have a "diff"
        // artifact.
        EXPECT_TRUE(artifacts.fileURL(runId, "diff"));
    }
}
