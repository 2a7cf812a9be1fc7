#pragma once
// The hand-off to the updater: the client writes the updater program it carries and update.ini
// into its run folder and starts the updater detached, then ends.

#include <string>
#include <string_view>

#include "base/result.h"

namespace lanshu::platform {

inline constexpr const char* kUpdaterFileName = "lanshu-updater";
inline constexpr const char* kUpdateIniFileName = "update.ini";
// The environment variable that tells the updater which folder to replace (the folder of the
// client's executable); without it the updater takes its own folder.
inline constexpr const char* kInstallDirVariable = "LANSHU_INSTALL_DIR";

// Writes `image` unchanged to runDir + "lanshu-updater" (mode 0755) and `updateIni` to
// runDir + "update.ini", each replacing an earlier copy (written beside it and renamed, so that a
// running copy is never overwritten in place); then starts the updater with no arguments in its own
// session, with the install folder in LANSHU_INSTALL_DIR. `installDir` "" means the folder of this
// executable. The caller does not wait for it.
Status HandOffToUpdater(const std::string& runDir, std::string_view image, const std::string& updateIni,
                        const std::string& installDir = "");

}  // namespace lanshu::platform
