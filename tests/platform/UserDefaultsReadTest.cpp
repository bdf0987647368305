// A settings file that exists but cannot be read is not damage: it stays where it is, nothing
// writes over it, and every write is refused until it can be read again. Failures that pass (out
// of descriptors or memory, an interrupted call) are retried. Tests run as root, which reads any
// file, so permission errors come through the reader seam.
#include "platform/Files.hpp"
#include "platform/UserDefaults.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <filesystem>

namespace tovi {
namespace {

using tovi::testing::TempDir;

// Tests compare the file against this exact text afterwards, so any rewrite of the file, even one
// with equal values in another layout, would show.
const std::string kStoredDefaultsText = "{\"tovi.daemon.token\": \"tok\", \"tovi.rendezvous.token\": \"rv\"}";

// Fills only the failure kind and the errno; every other field of the result keeps its default.
files::ReadResult scriptedReadFailure(files::ReadError error, int errorNumber)
{
    files::ReadResult result;
    result.error = error;
    result.errorNumber = errorNumber;
    return result;
}

// Hands out the scripted results in turn, then reads the file for real.
struct ScriptedReader {
    // Both counters are held by shared_ptr so the test and every copy of the reader lambda that
    // UserDefaults keeps see the same queue and the same count.
    std::shared_ptr<std::deque<files::ReadResult>> script = std::make_shared<std::deque<files::ReadResult>>();
    std::shared_ptr<int> calls = std::make_shared<int>(0);

    // Each call counts itself before it chooses. Scripted entries come off the front first, so
    // after pushing EMFILE and then EINTR the first call fails with EMFILE, the second with EINTR,
    // and the third reads the real file.
    UserDefaults::Reader reader() const
    {
        return [script = script, calls = calls](const std::filesystem::path& path, std::uint64_t maxBytes) {
            ++*calls;
            // Once the script is used up, the real reader answers, which lets the retry tests end
            // in a successful read.
            if (script->empty())
                return files::readRegularFile(path, maxBytes);
            files::ReadResult next = script->front();
            script->pop_front();
            return next;
        };
    }
};

// The tests expect this list to stay empty: a read failure must leave no copy with this marker in
// its name beside the file.
std::vector<std::string> keptAsideCopies(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".corrupt-") != std::string::npos)
            names.push_back(name);
    }
    return names;
}

TEST(UserDefaultsRead, UnreadableFileStaysAsItIsAndRefusesEveryWrite)
{
    struct Case {
        const char* name;
        files::ReadResult read;
        std::string reason;
    };
    // The cases with an errno expect the system's message for that number after the path;
    // notRegular without an errno and tooLarge expect fixed wording.
    const Case kCases[] = {
        {"permission denied", scriptedReadFailure(files::ReadError::failed, EACCES), "Permission denied"},
        {"read error", scriptedReadFailure(files::ReadError::failed, EIO), "Input/output error"},
        {"a folder", scriptedReadFailure(files::ReadError::notRegular, EISDIR), "Is a directory"},
        {"a device", scriptedReadFailure(files::ReadError::notRegular, 0), "not a regular file"},
        {"over the cap", scriptedReadFailure(files::ReadError::tooLarge, 0),
         "larger than " + std::to_string(UserDefaults::kMaxFileBytes) + " bytes"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir / "defaults.json";
        tovi::testing::writeFile(file, kStoredDefaultsText);
        ScriptedReader scripted;
        // Only one failure is scripted. A second read would reach the real file and succeed, so
        // the call count checked below shows that no retry happened.
        scripted.script->push_back(c.read);

        ::testing::internal::CaptureStderr();
        UserDefaults defaults(file, scripted.reader());
        const auto failure = defaults.readFailure();
        const std::string log = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(failure, "cannot read " + file.string() + ": " + c.reason);
        EXPECT_EQ(log.find("could not be decoded"), std::string::npos) << log;
        // No damaged copy is recorded and no value is loaded, because nothing was read.
        EXPECT_FALSE(defaults.damagedCopy());
        EXPECT_FALSE(defaults.value("tovi.daemon.token"));

        // Every writer is turned away: settings, keep-awake, revoked phones, the rendezvous token.
        EXPECT_FALSE(defaults.set("tovi.daemon.token", "fresh"));
        EXPECT_FALSE(defaults.set("tovi.keepAwake", false));
        EXPECT_FALSE(defaults.set("tovi.revokedInstallIds", nlohmann::json::array({"i-1"})));
        EXPECT_FALSE(defaults.remove("tovi.rendezvous.token"));
        EXPECT_FALSE(defaults.value("tovi.keepAwake")); // not kept in memory either

        EXPECT_EQ(tovi::testing::readFile(file), kStoredDefaultsText);
        EXPECT_TRUE(keptAsideCopies(dir.path()).empty());
        EXPECT_EQ(*scripted.calls, 1); // no failure here passes by itself
    }
}

TEST(UserDefaultsRead, FolderInThePlaceOfTheFileIsLeftAlone)
{
    TempDir dir;
    const auto file = dir / "defaults.json";
    // A real folder with content stands at the settings path. No reader is scripted, so the real
    // read meets it.
    std::filesystem::create_directories(file);
    tovi::testing::writeFile(file / "inside", "x");

    UserDefaults defaults(file);
    EXPECT_EQ(defaults.readFailure(), "cannot read " + file.string() + ": Is a directory");
    EXPECT_FALSE(defaults.set("tovi.keepAwake", true));

    // The folder and the file inside it survive, so the refused write neither removed nor moved
    // them.
    EXPECT_TRUE(std::filesystem::is_directory(file));
    EXPECT_EQ(tovi::testing::readFile(file / "inside"), "x");
    EXPECT_TRUE(keptAsideCopies(dir.path()).empty());
}

TEST(UserDefaultsRead, PassingErrorsAreRetried)
{
    TempDir dir;
    const auto file = dir / "defaults.json";
    tovi::testing::writeFile(file, kStoredDefaultsText);
    ScriptedReader scripted;
    // Four passing errors, one per call. After them the script is empty and the fifth call reads
    // the file, which gives the count of 5 checked below.
    for (int e : {EMFILE, ENFILE, ENOMEM, EINTR})
        scripted.script->push_back(scriptedReadFailure(files::ReadError::failed, e));

    UserDefaults defaults(file, scripted.reader());
    EXPECT_FALSE(defaults.readFailure());
    EXPECT_EQ(defaults.stringValue("tovi.daemon.token"), "tok");
    EXPECT_EQ(*scripted.calls, 5);
    EXPECT_TRUE(defaults.set("tovi.keepAwake", false));
}

TEST(UserDefaultsRead, PassingErrorThatStaysIsAFailureNotDamage)
{
    TempDir dir;
    const auto file = dir / "defaults.json";
    tovi::testing::writeFile(file, kStoredDefaultsText);
    ScriptedReader scripted;
    // A hundred EMFILE results; the checks below require more than one call and fewer than a
    // hundred.
    for (int i = 0; i < 100; ++i)
        scripted.script->push_back(scriptedReadFailure(files::ReadError::failed, EMFILE));

    UserDefaults defaults(file, scripted.reader());
    const auto failure = defaults.readFailure();
    EXPECT_EQ(failure, "cannot read " + file.string() + ": Too many open files");
    EXPECT_GT(*scripted.calls, 1);
    EXPECT_LT(*scripted.calls, 100); // retried for a moment, not for ever
    EXPECT_EQ(tovi::testing::readFile(file), kStoredDefaultsText);
}

TEST(UserDefaultsRead, TryingAgainReadsTheFileOnceItCanBeRead)
{
    TempDir dir;
    const auto file = dir / "defaults.json";
    tovi::testing::writeFile(file, kStoredDefaultsText);
    ScriptedReader scripted;
    // The constructor uses the first denial and the first retryRead uses the second, so the second
    // retryRead reaches the real file.
    scripted.script->push_back(scriptedReadFailure(files::ReadError::failed, EACCES));
    scripted.script->push_back(scriptedReadFailure(files::ReadError::failed, EACCES));

    UserDefaults defaults(file, scripted.reader());
    ASSERT_TRUE(defaults.readFailure());
    EXPECT_TRUE(defaults.retryRead()); // still denied
    // An empty result means the read worked this time and the stored values are now loaded.
    EXPECT_FALSE(defaults.retryRead());

    EXPECT_EQ(defaults.stringValue("tovi.rendezvous.token"), "rv");
    EXPECT_TRUE(defaults.set("tovi.keepAwake", false));
    // The write keeps the values that were read from the file, so both tokens stay on disk beside
    // the new setting.
    const auto written = nlohmann::json::parse(tovi::testing::readFile(file));
    EXPECT_EQ(written.value("tovi.daemon.token", ""), "tok");
    EXPECT_EQ(written.value("tovi.rendezvous.token", ""), "rv");
    EXPECT_EQ(written.value("tovi.keepAwake", true), false);

    const int before = *scripted.calls;
    EXPECT_FALSE(defaults.retryRead()); // a file that was read is not read again
    EXPECT_EQ(*scripted.calls, before);
}

TEST(UserDefaultsRead, MissingFileIsAnEmptyStartThatMayBeWritten)
{
    TempDir dir;
    // The parent folder is missing too; the set below must still succeed, so the write has to
    // create the folders it needs.
    const auto file = dir / "Tovi/defaults.json";
    UserDefaults defaults(file);
    EXPECT_FALSE(defaults.readFailure());
    EXPECT_TRUE(defaults.set("tovi.keepAwake", true));
    // A second UserDefaults on the same path reads the value back, which shows that it reached the
    // disk and not only memory.
    EXPECT_EQ(UserDefaults(file).boolValue("tovi.keepAwake"), true);
}

} // namespace
} // namespace tovi
