#pragma once
// The hand-off to the updater: the client writes the updater program it carries and update.ini
// into a private temporary folder of its own and starts the updater detached, then ends. Nothing is
// written beside the executable.

#include <string>
#include <string_view>

#include "base/result.h"

namespace lanshu::platform {

inline constexpr const char* kUpdaterFileName = "lanshu-updater";
inline constexpr const char* kUpdateIniFileName = "update.ini";
// The environment variable that tells the updater which folder to replace (the folder of the
// client's executable).
inline constexpr const char* kInstallDirVariable = "LANSHU_INSTALL_DIR";
// The private folder of one hand-off: PARENT/lanshu-update-XXXXXX (mkdtemp, 0700). The updater
// removes it when it ends.
inline constexpr const char* kHandOffFolderPrefix = "lanshu-update-";
// The file a system package puts into the folder of its client ("this folder is the package
// manager's"): such a client never updates itself.
inline constexpr const char* kPackagedMarkerName = ".lanshu-packaged";

// True when the client in `installDir` belongs to the system's package manager: the folder lies
// under /usr/, holds the packaged marker, or this user cannot replace it (the folder or the one
// holding it is not writable).
bool InstalledByPackageManager(const std::string& installDir);

// Makes a private folder (0700) under `tempParent` ("" : $TMPDIR when it is an absolute path, else
// /tmp), writes `image` unchanged to FOLDER/lanshu-updater (0700) and `updateIni` to
// FOLDER/update.ini (0600), then starts the updater with no arguments in its own session, with the
// install folder in LANSHU_INSTALL_DIR. `installDir` "" means the folder of this executable.
// `runDir` is the client's run folder: copies of the updater and update.ini that earlier clients
// left there are removed. A client installed by the package manager is refused (nothing written).
// The caller does not wait for the updater.
Status HandOffToUpdater(const std::string& runDir, std::string_view image, const std::string& updateIni,
                        const std::string& installDir = "", const std::string& tempParent = "");

}  // namespace lanshu::platform
