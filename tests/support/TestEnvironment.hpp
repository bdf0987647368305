#pragma once
// Test helpers: every test process runs with HOME and the XDG folders inside a fresh temporary
// folder (set before main), and TempDir gives each test a folder of its own that is removed after.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tovi::testing {

// The per-process sandbox that HOME and XDG_* point into.
std::filesystem::path sandboxRoot();

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Variable name -> value; nullopt unsets the variable.
using EnvValues = std::map<std::string, std::optional<std::string>>;

// Sets (or with nullopt unsets) environment variables for its lifetime, restoring them after.
class ScopedEnv {
public:
    ScopedEnv(EnvValues values);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    EnvValues m_saved;
};

// Writes a file (creating parent folders); mode applied when given.
void writeFile(const std::filesystem::path& path, const std::string& bytes, int mode = -1);
std::string readFile(const std::filesystem::path& path);

// Path of a file under tests/fixtures.
std::filesystem::path fixturePath(const std::string& relative);

// A TCP port free on every IPv4 address now, for a program the test starts later to listen on. It
// lies below the kernel's ephemeral range, which listeners on port 0 and outgoing connections
// (other tests running meanwhile) are given ports from, so none of those can take it in between.
std::uint16_t unusedListenPort();

// The nice value the test program was started with (its main thread's): what normal and bulk
// threads keep, 0 unless the program was started under `nice`.
int startedNice();

} // namespace tovi::testing
