#pragma once
// The client's folders on this machine.

#include <string>

#include "base/result.h"

namespace lanshu::platform {

struct Paths {
  std::string configDir;  // settings (qmsoft.ini) and service.ini: $XDG_CONFIG_HOME/lanshu/
  std::string stateDir;   // the diagnostic log: $XDG_STATE_HOME/lanshu/
  std::string tempDir;    // the private temporary folder (0700, ours): $XDG_RUNTIME_DIR/lanshu/ else /tmp/lanshu-<uid>/
  std::string runDir;     // writable run folder (updater hand-off): beside the executable, else $XDG_DATA_HOME/lanshu/
  std::string programDir; // the running program's folder: the deployment's service.ini lies there
};

// The folder of the running program ("/proc/self/exe"), ending in '/'; empty when unknown.
std::string ExecutableDir();

// Works the folders out from the environment (the XDG variables, HOME, the user id, the
// program's own folder) and nothing else: it creates, changes and deletes nothing, so any thread
// may call it at any time. Every path ends in '/'. The folders are made where they are used.
Paths ComputePaths();

// mkdir -p, with mode 0700 for the folders it creates; fails when `dir` is no folder in the end.
Status MakeFolders(const std::string& dir);

// Makes `dir` the private folder of this user: creates it 0700 when missing; refuses it when it
// is a symbolic link or no directory, or when another user owns it; a wider mode is repaired to
// 0700 (only possible, and only done, when we own it).
Status PreparePrivateFolder(const std::string& dir);

// The private temporary folder this process uses, made and checked once by its owner at start-up:
// `tempDir` (PreparePrivateFolder) when it is usable; when it is refused, the fallback folder
// under `fallbackParent` (TakeFallbackTempFolder), since a folder others can reach is never used.
// Ends in '/'.
Result<std::string> PrepareTempFolder(const std::string& tempDir, const std::string& fallbackParent = "/tmp/");

// The fallback temporary folder under `parentDir`: one per user ("lanshu-<uid>-XXXXXX", made with
// mkdtemp when there is none), found again by later starts (only a real folder of ours, closed to
// others), and held by this process until it ends. This user's other fallback folders that no
// running program holds are removed. Ends in '/'.
Result<std::string> TakeFallbackTempFolder(const std::string& parentDir);
// This user's fallback folders under `parentDir` that no running program holds are removed: the
// clean-up a program runs once at start-up, when its own temporary folder is usable.
void RemoveUnusedFallbackTempFolders(const std::string& parentDir);

}  // namespace lanshu::platform
