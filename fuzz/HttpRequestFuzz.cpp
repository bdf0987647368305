// Feeds arbitrary bytes, cut into pieces at arbitrary points, to one connection's session (its
// request parser and router) over an in-memory connection, with a route table of its own: the
// health, keep-awake and resume routes are the daemon's, the paths of other areas are answered by
// stand-ins (one at once, one from the pool) so that the fuzzer exercises parsing, limits,
// authorization, the table, deferred answers and event streams rather than the stores.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "config/Config.hpp"
#include "http/HTTPSession.hpp"
#include "http/HealthRoute.hpp"
#include "http/KeepAwakeRoutes.hpp"
#include "http/RunRoutes.hpp"
#include "index/ProjectIndex.hpp"
#include "platform/DataFolders.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Paths.hpp"
#include "platform/ThreadTimer.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/WorkerPool.hpp"
#include "power/KeepAwakeBridge.hpp"
#include "run/Dispatcher.hpp"
#include "run/ProcessServices.hpp"
#include "run/RunJournalRegistry.hpp"

namespace {

using namespace tovi;

// The routes' pool of this program.
WorkerPool& pool()
{
    static WorkerPool* pool = new WorkerPool("tovi.fuzz", 2);
    return *pool;
}

// Background work posts its answer from a pool thread, so posting is locked. runAll() lets every
// piece of work the session sent to the pool finish and runs what it posted back, until both
// are quiet: no allocation of this input outlives it.
class Loop final : public LoopExecutor {
public:
    void post(std::function<void()> task) override
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    void runAll()
    {
        for (int i = 0; i < 10'000; ++i) {
            pool().waitIdle();
            std::function<void()> task;
            {
                std::lock_guard lock(m_mutex);
                if (m_tasks.empty())
                    return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
        std::lock_guard lock(m_mutex);
        m_tasks.clear();
    }

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
};

class NoTask final : public RepeatingTask {
public:
    void cancel() override {}
};

class MemoryConnection final : public Connection {
public:
    explicit MemoryConnection(std::shared_ptr<Loop> loop)
        : m_loop(std::move(loop))
    {
    }
    std::shared_ptr<LoopExecutor> executor() override { return m_loop; }
    bool isOpen() const override { return m_open; }
    std::string peerAddress() const override { return "127.0.0.1"; }
    void write(std::string bytes) override
    {
        if (m_open)
            written += bytes.size();
    }
    // A peer that never reads: every byte written stays unsent, so the session's back-pressure
    // (reading and parsing paused until the output is written) is what the input meets.
    void notifyWhenWritten(std::function<void()> drained) override
    {
        if (neverDrains)
            whenWritten = std::move(drained);
        else
            drained();
    }
    void writeFrom(std::unique_ptr<BodySource> source, std::function<void(bool)> done) override
    {
        std::string out;
        BodySource::Status status;
        do {
            out.clear();
            status = source->read(out, 65536);
        } while (status == BodySource::Status::more);
        if (done)
            done(status == BodySource::Status::end);
    }
    std::size_t pendingOutputBytes() const override { return neverDrains ? written : 0; }
    void pauseReading() override {}
    void resumeReading() override {}
    void closeAfterWrites() override { m_open = false; }
    void closeAfterWritesAndDrain(std::chrono::milliseconds) override { m_open = false; }
    void close() override { m_open = false; }
    void setDeadline(std::chrono::milliseconds) override {}
    std::shared_ptr<RepeatingTask> scheduleRepeating(std::chrono::milliseconds, std::chrono::milliseconds,
                                                     std::function<bool()>) override
    {
        return std::make_shared<NoTask>();
    }

    std::size_t written = 0;
    bool neverDrains = false;
    std::function<void()> whenWritten;

private:
    std::shared_ptr<Loop> m_loop;
    bool m_open = true;
};

using Captures = RouteTable::Captures;

// What a stand-in answers: the path and what it read.
HTTPResponse standInAnswer(const HTTPRequest& request)
{
    return HTTPResponse::json(
        200, {{"path", request.path}, {"bodyBytes", request.body.size()}, {"query", request.query.size()}});
}

RouteTable fuzzRoutes()
{
    auto now = [](const RouteContext&, HTTPRequest& request, const Captures&) -> RouteAnswer {
        return standInAnswer(request);
    };
    auto later = [](const RouteContext& context, HTTPRequest& request, const Captures&) -> RouteAnswer {
        return answerLater(context.pool, [answer = standInAnswer(request)] { return answer; });
    };
    RouteTable table;
    table.add("POST", "/v1/lan-pair", now, RouteAccess::open);
    table.add("GET", "/v1/lan-pair/{id}", now, RouteAccess::open);
    table.add("GET", "/run/{run}/stream", [](const RouteContext& context, HTTPRequest& request, const Captures& c) {
        return handleResume(context, c[0], request.query);
    });
    table.add("GET", "/run/{run}/artifacts", later);
    table.add("GET", "/run/{run}/artifact/{artifact}", later);
    table.add("GET", "/sessions", later);
    table.add("GET", "/session/{id}", now);
    table.add("GET", "/note/{id}", later);
    table.add("POST", "/reindex", later);
    table.add("POST", "/resolve", later);
    table.add("POST", "/run", now);
    table.add("POST", "/upload", later, RouteAccess::token, RouteBody{16384, "file too large"});
    table.add("POST", "/keep-awake", [](const RouteContext& context, HTTPRequest& request, const Captures&) {
        return handleKeepAwakeSet(context, request.bodyText());
    });
    table.add("GET", "/health",
              [](const RouteContext& context, HTTPRequest&, const Captures&) { return handleHealth(context); });
    table.add("GET", "/index", later);
    table.add("GET", "/file", now);
    table.add("GET", "/keep-awake",
              [](const RouteContext& context, HTTPRequest&, const Captures&) { return handleKeepAwakeGet(context); });
    return table;
}

struct World {
    Config config;
    ThreadTimer timer;
    NotificationCenter notifications;
    UserDefaults settings{paths::configFolder() / UserDefaults::kFileName};
    ProjectIndex index;
    ProcessServices services;
    Dispatcher dispatcher;
    KeepAwakeBridge keepAwake;
    std::shared_ptr<RunJournalRegistry> journals;
    ServerContext context;

    static Config makeConfig()
    {
        Config c;
        c.port = 0;
        c.token = "tok";
        c.altToken = "alt";
        c.claudeBin = "/nonexistent/claude";
        return c;
    }

    World()
        : config(makeConfig())
        , index(config, timer)
        // The stand-in answers every route that would reach the stores, the relay or the shell.
        , services(DataFolders::under(paths::dataFolder()), notifications, timer, pool(), "", "/bin/sh",
                   Dispatcher::findRunSupervisor(), processEnvironment, {})
        , dispatcher(config, services.runs().loginShell, services.runs().runSupervisor, services.runs().environment)
        , keepAwake([] { return true; }, [](bool) {})
        , journals(RunJournalRegistry::makeForTesting(timer, 16, std::chrono::hours(1)))
        , context{RouteContext{config, index, dispatcher, keepAwake,
                               ServerStores{*journals, services.notes(), services.artifacts(), services.sessions(),
                                            settings, services.runs(),
                                            std::make_shared<GitWorktree>(std::filesystem::path(), processEnvironment)},
                               pool()},
                  std::make_shared<const RouteTable>(fuzzRoutes())}
    {
        context.limits.maxHeadBytes = 4096;
        context.limits.maxBodyBytes = 8192;
        context.limits.maxStreamBacklogBytes = 1 << 20;
        context.limits.maxUnsentOutputBytes = 512; // a few answers: the back-pressure path is reached
        auto journal = journals->create("R", 200);
        for (int i = 0; i < 12; ++i)
            journal->append(i % 3 ? std::nullopt : std::optional<std::string>("e"), std::string(std::size_t(i * 7), 'd'));
        auto done = journals->create("D", 1000);
        done->append(std::nullopt, "x");
        done->complete();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static World* world = new World();
    auto loop = std::make_shared<Loop>();
    MemoryConnection connection(loop);
    {
        auto session = std::make_shared<HTTPSession>(world->context, connection);
        // The first byte picks where the input is cut into pieces, and (its top bit) a peer that
        // never reads its answers; such a peer reads them all at the end.
        const std::size_t step = size ? 1 + data[0] % 64 : 1;
        connection.neverDrains = size && (data[0] & 0x80);
        std::size_t offset = size ? 1 : 0;
        while (offset < size && connection.isOpen()) {
            const std::size_t n = std::min(step, size - offset);
            session->onBytes(reinterpret_cast<const char*>(data) + offset, n);
            offset += n;
            loop->runAll();
        }
        loop->runAll();
        if (auto drained = std::move(connection.whenWritten)) {
            connection.neverDrains = false;
            drained();
            loop->runAll();
        }
    }
    loop->runAll();
    return 0;
}
