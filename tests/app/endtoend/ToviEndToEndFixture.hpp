#pragma once
// The real `tovi` in a sandbox of its own, for the end-to-end tests: a copy of the executable with
// its run supervisor and a stand-in `cloudflared` beside it, settings on an ephemeral port with the
// pipeline tests' fake `claude` and a scan root holding one git repository, the rendezvous service
// and push relay on a loopback fake, and a private bus that serves as both session and system bus,
// where a program of its own owns login1, Notifications and FileManager1. The test process is a child subreaper, so
// whatever `tovi` leaves behind becomes its child and can be counted. Every wait is on a condition.
#include "support/Patience.hpp"
#include "support/TestEnvironment.hpp"
#include "support/app/FakeDBusService.hpp"
#include "support/app/FakeRendezvousService.hpp"

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include <sys/types.h>

namespace tovi::app::testing {

class ToviEndToEndFixture : public ::testing::Test {
public:
    static constexpr const char* kDeviceId = "dev-1";
    static constexpr const char* kDeviceToken = "tok-1";
    static constexpr const char* kUserId = "user-1";
    static constexpr const char* kDaemonToken = "e2e-token";
    static constexpr const char* kTunnelURL = "https://e2e-tunnel-7.trycloudflare.com";

protected:

    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Writes the settings: ephemeral port, daemon token, the fake `claude`, the scan root, plus
    // `extra` (which wins).
    void writeSettings(const nlohmann::json& extra);
    // The stored answers of an earlier registration ("dev-1", "tok-1", "user-1").
    static nlohmann::json storedRegistration();
    // Scripts the rendezvous fake for "dev-1": paired, one phone, URL pushes, the push relay and
    // the telemetry; registration answers after `registrationDelay`.
    void scriptRendezvous(std::chrono::milliseconds registrationDelay = {});

    // Starts the copy of `tovi` in the sandbox's environment.
    void launch(QProcess& process);
    // Starts m_tovi onboarded and registered earlier, over the scripted rendezvous fake.
    void launchRegistered();
    // Without its stand-in beside it, the copy finds no tunnel program.
    void removeTunnelProgram();

    // One command on the test socket; empty when the application does not answer.
    QByteArray ask(const QByteArray& command);
    QJsonObject state();
    bool waitForState(const std::function<bool(const QJsonObject&)>& holds, int timeoutMs = tovi::testing::kPatienceMs);
    static QStringList texts(const QJsonObject& state);
    static bool showsText(const QJsonObject& state, const QString& needle); // a label containing it

    // Everything the launched `tovi` printed so far (output and errors merged).
    QString output();
    // What the desktop services saw so far, in order.
    QList<QJsonObject> desktopEvents();
    int desktopCalls(const QString& member);
    int releasedInhibitors();

    // The stand-in tunnel's process id once it has started.
    std::optional<pid_t> tunnelPid() const;
    std::optional<FakeHttpRequest> lastRequest(const QByteArray& method, const QString& path) const;
    int requestCount(const QByteArray& method, const QString& path) const;

    // Runs xdotool; true when it exits 0. `output` receives what it printed.
    static bool xdotool(const QStringList& arguments, QByteArray* output = nullptr);
    // Gives X input focus to the visible window titled exactly `title`.
    static bool focusWindow(const QString& title);

    // Processes below `root` now (children, their children, …).
    static std::set<pid_t> descendantsOf(pid_t root);
    // Our children other than the bus and the desktop services: live ones are returned, those
    // that have already ended are collected on the way.
    std::set<pid_t> strayChildren();

    // "quit" on the test socket, then: exit 0, the tunnel and every process the application had
    // started gone, every inhibitor released, no sanitizer report.
    void quitAndExpectCleanExit();

    tovi::testing::TempDir m_dir;
    std::filesystem::path m_bin;  // the copy of tovi and the stand-in tunnel
    std::filesystem::path m_repo; // the one git repository under the scan root
    std::uint16_t m_port = 0;
    FakeRendezvousService m_rendezvous;
    PrivateDBus m_bus;
    QProcess m_services;
    QProcess m_tovi;

private:
    QString m_output;
    QByteArray m_servicesBuffer;
    QList<QJsonObject> m_events;
};

// Gone, or a zombie nobody has collected yet: either way it no longer runs.
bool processEnded(pid_t pid);

} // namespace tovi::app::testing
