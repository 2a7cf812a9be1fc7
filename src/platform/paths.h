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

// Works the folders out from the environment and creates them; the temporary folder is created
// 0700 and refused when another user owns it or others may enter it. Every path ends in '/'.
Result<Paths> ResolvePaths();

// Makes `dir` the private folder of this user: creates it 0700 when missing; refuses it when it
// is a symbolic link or no directory, or when another user owns it; a wider mode is repaired to
// 0700 (only possible, and only done, when we own it).
Status PreparePrivateFolder(const std::string& dir);

// The folders of this process, resolved once on first use (ResolvePaths). A folder that could not
// be made stays as computed and the failure is logged, except the temporary folder: when it is
// refused the fallback folder takes its place (TakeFallbackTempFolder under /tmp); when it is
// usable, fallback folders left by earlier runs are removed.
const Paths& paths();

// The fallback temporary folder under `parentDir`: one per user ("lanshu-<uid>-XXXXXX", made with
// mkdtemp when there is none), found again by later starts (only a real folder of ours, closed to
// others), and held by this process until it ends. This user's other fallback folders that no
// running program holds are removed. Ends in '/'.
Result<std::string> TakeFallbackTempFolder(const std::string& parentDir);
// This user's fallback folders under `parentDir` that no running program holds are removed.
void RemoveUnusedFallbackTempFolders(const std::string& parentDir);

}  // namespace lanshu::platform
