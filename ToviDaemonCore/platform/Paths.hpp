#pragma once
// Where Tovi keeps its files on this machine, read from the XDG variables on every call so
// tests can point them at a temporary folder. Nothing here creates anything except
// ensureUserFolder(), which makes user-only (0700) folders.
#include <filesystem>
#include <optional>
#include <string>

namespace tovi::paths {

// $HOME when set and non-empty, else the home folder of the user's password entry; no trailing slash.
std::filesystem::path homeFolder();
// The same rule for a $HOME value read elsewhere (nullopt: the variable is unset).
std::filesystem::path homeFolder(const std::optional<std::string>& homeVariable);
// $XDG_DATA_HOME/Tovi (default ~/.local/share/Tovi): archive, artifacts, uploads, worktrees, caches.
std::filesystem::path dataFolder();
// $XDG_STATE_HOME/Tovi (default ~/.local/state/Tovi): logs.
std::filesystem::path stateFolder();
// $XDG_CONFIG_HOME/Tovi (default ~/.config/Tovi): defaults.json.
std::filesystem::path configFolder();

// Creates the folder and any missing parents; folders it creates are 0700. True when the folder exists afterwards.
bool ensureUserFolder(const std::filesystem::path& folder);

} // namespace tovi::paths
