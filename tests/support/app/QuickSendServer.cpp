/*
 * Builds a loopback test server around the fake tool with one indexed project, and searches the
 * sandbox note store for archived prompts.
 */
#include "support/app/QuickSendServer.hpp"

#include "store/NoteStore.hpp"
#include "support/SandboxServices.hpp"

namespace tovi::app::testing {

std::unique_ptr<tovi::testing::TestServer> startQuickSendServer(const std::filesystem::path& dir,
                                                                std::unique_ptr<tovi::testing::ScopedEnv>& env)
{
    tovi::testing::writeFile(dir / "roots" / "shop" / "package.json", R"({"name":"shop"})");
    // The record path is set through the caller's ScopedEnv, so it stays in the environment for as
    // long as the caller keeps it.
    env = std::make_unique<tovi::testing::ScopedEnv>(tovi::testing::EnvValues{
        {"FAKE_CLAUDE_RECORD", (dir / "record.json").string()}});
    tovi::testing::TestServerOptions options;
    options.config.claudeBin = tovi::testing::fixturePath("pipeline/fake-claude").string();
    options.config.scanRoots = {(dir / "roots").string()};
    auto server = std::make_unique<tovi::testing::TestServer>(options);
    // Indexing runs here so the shop project is known before the first note is sent.
    server->index().rebuild();
    return server;
}

bool archivedPromptContains(const std::string& marker)
{
    NoteStore& notes = tovi::testing::SandboxServices::instance().notes();
    // A note that fails to load is skipped rather than ending the search.
    for (const NoteRecord& record : notes.listNotes())
        if (auto note = notes.loadNote(record.id))
            for (const NoteRun& run : note->runs)
                if (run.prompt.find(marker) != std::string::npos)
                    return true;
    return false;
}

} // namespace tovi::app::testing
